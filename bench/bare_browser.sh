# Sourced by the benches that judge the program against a bare browser: the same browser binary
# with the flags the program gave it, showing one static page in a profile of its own.
#
#   bare_browser_args PID          sets BARE_ARGS from the browser below the program PID (its
#                                  binary and flags, without its pipe, profile and first page)
#   bare_first_frame_ms            launch to the first frame of the static page, in ms (headless
#                                  --screenshot: the picture is written from the first frame)
#   bare_idle_ms SETTLE SPAN       the browser's CPU time over SPAN seconds after SETTLE seconds
#                                  with the static page up, in ms per minute
BARE_PAGE='data:text/html,<!doctype html><title>Static</title><p>A static page.</p>'

# The browser's main process below PID: the descendant whose command line names no --type.
bare_browser_pid() {
  local found=" $1 " all p args
  all=$(awk '{print $1, $4}' /proc/[0-9]*/stat 2>/dev/null || true)
  for _ in 1 2 3 4; do
    for p in $(echo "$all" | awk -v f="$found" 'index(f, " " $2 " ") && !index(f, " " $1 " ") {print $1}'); do
      found="$found$p "
    done
  done
  for p in $found; do
    [ "$p" = "$1" ] && continue
    args=$'\n'$(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null || true)$'\n'
    if [[ $args == *$'\n--remote-debugging-pipe\n'* ]]; then
      echo "$p"
      return
    fi
  done
}

bare_browser_args() {
  local p
  p=$(bare_browser_pid "$1")
  [ -n "$p" ] || { echo "no browser below process $1" >&2; return 1; }
  mapfile -t BARE_ARGS < <(tr '\0' '\n' <"/proc/$p/cmdline" |
    grep -v -e '^--remote-debugging-pipe$' -e '^--remote-debugging-port=' -e '^--user-data-dir=' -e '^about:blank$' -e '^$')
}

bare_first_frame_ms() {
  local dir start shot
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-bare.XXXXXX")
  shot="$dir/first.png"
  start=$(date +%s%N)
  "${BARE_ARGS[@]}" --user-data-dir="$dir/profile" --screenshot="$shot" "$BARE_PAGE" >/dev/null 2>&1 || true
  if [ -f "$shot" ]; then
    echo $((($(stat -c %.9Y "$shot" | tr -d .) - start) / 1000000))
  fi
  rm -rf "$dir"
}

bare_idle_ms() {
  local settle=$1 span=$2 dir bpid before after
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-bare.XXXXXX")
  "${BARE_ARGS[@]}" --user-data-dir="$dir/profile" "$BARE_PAGE" >/dev/null 2>&1 &
  bpid=$!
  sleep "$settle"
  before=$(bare_tree_ns "$bpid")
  sleep "$span"
  after=$(bare_tree_ns "$bpid")
  kill "$bpid" 2>/dev/null || true
  wait "$bpid" 2>/dev/null || true
  rm -rf "$dir"
  echo $(((after - before) * 60 / 1000000 / span))
}

# Nanoseconds on a CPU of PID and everything below it (sandboxed helpers hide their environment,
# not their parent).
bare_tree_ns() {
  local found=" $1 " all p
  all=$(awk '{print $1, $4}' /proc/[0-9]*/stat 2>/dev/null || true)
  for _ in 1 2 3 4 5 6; do
    for p in $(echo "$all" | awk -v f="$found" 'index(f, " " $2 " ") && !index(f, " " $1 " ") {print $1}'); do
      found="$found$p "
    done
  done
  for p in $found; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{s += $1} END {printf "%.0f\n", s}'
}
