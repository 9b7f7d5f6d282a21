#!/usr/bin/env bash
# What the program costs while nobody touches it: starts the program on the default desk (the
# embedded scenario, from an earlier run's data folder so that its bars come up), waits until its
# bars have hidden the taskbar, starts the services the pages start on demand
# (bench/start_services.mjs: system figures, downloads, flashing windows; IDLE_SERVICES=0 leaves
# them off), waits `settle` seconds more for the start-up's work to end, tells the program through
# the desk that nobody has touched the computer for ten minutes (IDLE_USER_MS; the program paces
# some work faster in the two minutes after the user's last input, and without this the span
# would fall in the start's "just touched" minutes), and measures `span` seconds of idleness. Prints the native process's CPU time in ms per minute
# (its threads' run time from /proc/<pid>/task/*/schedstat), each of its threads that used CPU or woke (voluntary
# context switches per minute), and the browser's processes apart, each with its type.
# The goal for the native process is at most 60 ms per minute. Then, with the program ended, the
# reference the browser's figure is judged against: the same browser binary with the program's
# flags, bare on a static page (bench/bare_browser.sh), measured over the same span after the same
# settle time, and the ratio of the two (goal at most 0.5).
#
#   flock /tmp/larkspan-browser.lock bench/idle_cpu.sh [span seconds] [path/to/velmoth] [settle seconds]
#   (defaults 60, build/velmoth, 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
span=${1:-60}
exe=${2:-$root/build/velmoth}
settle=${3:-15}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-idle-cpu.XXXXXX")
mkdir -p "$work/machine" "$work/AppData/Roaming/VelMoth" "$work/AppData/Local"
: >"$work/AppData/Roaming/VelMoth/.migrated"
machine_env=(env LARKSPAN_STANDIN="$work/machine" APPDATA="$work/AppData/Roaming" LOCALAPPDATA="$work/AppData/Local")
unset LARKSPAN_HEADFUL VELMOTH_RIG_CDP LARKSPAN_SCENARIO
services=${IDLE_SERVICES:-1}
if [ "$services" = 1 ]; then
  # The test rig's account opens the browser's debugging port, through which the services start.
  echo WDAGUtilityAccount >"$work/machine/session-user"
  machine_env+=(VELMOTH_RIG_CDP=1)
fi
restore="$work/AppData/Roaming/VelMoth/taskbar-before.txt"

# Processes of this machine: the program, its guard, its browsers.
ours() {
  grep -lsz "LARKSPAN_STANDIN=$work/machine" /proc/[0-9]*/environ 2>/dev/null | sed 's|/proc/\([0-9]*\)/environ|\1|' || true
}
# The program and everything below it (sandboxed renderers hide their environment, not their
# parent), and the guard.
measured() {
  local all p found
  all=$(awk '{print $1, $4}' /proc/[0-9]*/stat 2>/dev/null || true)
  found=" $pid "
  for _ in 1 2 3 4 5 6; do
    for p in $(echo "$all" | awk -v f="$found" 'index(f, " " $2 " ") && !index(f, " " $1 " ") {print $1}'); do
      found="$found$p "
    done
  done
  echo $found $(ours) | tr ' ' '\n' | sort -u
}
finish() {
  "${machine_env[@]}" "$exe" quit >/dev/null 2>&1 || true
  for _ in $(seq 150); do [ -z "$(ours)" ] && break; sleep 0.2; done
  for p in $(ours); do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# Nanoseconds on a CPU of a thread (/proc/<pid>/task/<tid>) or of every thread of a process
# (/proc/<pid>), from schedstat: utime + stime in /proc/<pid>/stat counts whole clock ticks
# (10 ms), too coarse for an idle minute.
ns_of() {
  if [ -d "$1/task" ]; then
    # printf: awk would print a sum past 2^31 as 1.2e+10, which bash cannot subtract.
    cat "$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'
  else
    awk '{printf "%.0f\n", $1}' "$1/schedstat" 2>/dev/null || echo 0
  fi
}
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "$1/status" 2>/dev/null; }
# A browser process's type (--type=renderer, gpu-process, ...), "browser" for the main one.
kind() {
  local t
  # Chromium rewrites its children's command lines into one line: look for the word anywhere.
  t=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -o -- '--type=[a-z-]*' | head -1 | sed 's/--type=//' || true)
  echo "${t:-browser ($(cat "/proc/$1/comm" 2>/dev/null))}"
}

"${machine_env[@]}" "$exe" >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 450); do [ -f "$restore" ] && break; sleep 0.2; done
[ -f "$restore" ] || { echo "the bars did not come up within 90 s" >&2; exit 1; }
if [ "$services" = 1 ]; then node "$root/bench/start_services.mjs"; fi
sleep "$settle"
"${machine_env[@]}" "$(dirname "$exe")/desk" idle "${IDLE_USER_MS:-600000}" >/dev/null

declare -A before_proc before_thread before_switch
snapshot() {
  local p t
  for p in $(measured); do
    eval "$1[p$p]=\$(ns_of /proc/$p)"
  done
  for t in /proc/$pid/task/*; do
    eval "$2[t${t##*/}]=\$(ns_of $t)"
    eval "$3[t${t##*/}]=\$(switches $t)"
  done
}
snapshot before_proc before_thread before_switch
sleep "$span"
declare -A after_proc after_thread after_switch
snapshot after_proc after_thread after_switch
. "$root/bench/bare_browser.sh"
bare_browser_args "$pid"

per_minute() { echo $((($1) * 60 / 1000000 / span)); } # ns over the span -> ms per minute

exe_real=$(readlink -f "$exe")
guard=""
native=$((${after_proc[p$pid]:-0} - ${before_proc[p$pid]:-0}))
echo "idle ${span} s on the default desk (after ${settle} s to settle; on-demand services $([ "$services" = 1 ] && echo started || echo off)), ms of CPU per minute:"
echo "native process $pid: $(per_minute "$native") ms/min (goal at most 60)"
for key in "${!after_thread[@]}"; do
  tid=${key#t}
  used=$((${after_thread[$key]} - ${before_thread[$key]:-${after_thread[$key]}}))
  woke=$((${after_switch[$key]:-0} - ${before_switch[$key]:-${after_switch[$key]:-0}}))
  [ "$used" -gt 100000 ] || [ "$woke" -gt 0 ] || continue
  name=$(cat "/proc/$pid/task/$tid/comm" 2>/dev/null || echo "?")
  printf '  thread %-16s %5d ms/min, %5d wakes/min\n' "$name" "$(per_minute "$used")" $((woke * 60 / span))
done | sort -k3 -n -r
browser_total=0
lines=()
for key in "${!after_proc[@]}"; do
  p=${key#p}
  [ "$p" = "$pid" ] && continue
  used=$((${after_proc[$key]} - ${before_proc[$key]:-${after_proc[$key]}}))
  if [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$exe_real" ]; then
    guard="$guard $p:$(per_minute "$used")"
    continue
  fi
  used=$((${after_proc[$key]} - ${before_proc[$key]:-${after_proc[$key]}}))
  browser_total=$((browser_total + used))
  lines+=("$(printf '  %-22s %6d %5d ms/min' "$(kind "$p")" "$p" "$(per_minute "$used")")")
done
echo "browser processes: $(per_minute "$browser_total") ms/min"
printf '%s\n' "${lines[@]}" | sort -k3 -n -r
for g in $guard; do echo "guard process ${g%%:*}: ${g#*:} ms/min"; done

finish
trap - EXIT
bare=$(bare_idle_ms "$settle" "$span")
echo "bare browser on a static page, idle ${span} s after ${settle} s: $bare ms/min; ratio of the program's browser to it $(awk -v a="$(per_minute "$browser_total")" -v b="$bare" 'BEGIN {printf "%.2f", b ? a / b : 0}') (load average $(cut -d' ' -f1-3 /proc/loadavg))"
