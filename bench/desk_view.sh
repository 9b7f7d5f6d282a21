#!/usr/bin/env bash
# The live view (`desk view`) of the running program: starts the program on the default desk (as
# bench/idle_cpu.sh does), waits for its bars and `settle` seconds more, then measures
#   1. the native process's CPU for `span` seconds with no view at all,
#   2. the same with a view whose page listens (an event stream open) on an unchanged screen,
#      and the frames sent meanwhile (the goal: none, and the same cost as 1),
#   3. frames per second while a simulated program's window moves without pause for `moving`
#      seconds (at most about 10 a second by design).
#
#   flock /tmp/larkspan-browser.lock bench/desk_view.sh [span seconds] [moving seconds] [settle seconds]
#   (defaults 60, 10, 15; the program and client from build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
span=${1:-60}
moving=${2:-10}
settle=${3:-15}
exe=$root/build/velmoth
desk=$root/build/desk
work=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-desk-view.XXXXXX")
mkdir -p "$work/machine" "$work/AppData/Roaming/VelMoth" "$work/AppData/Local"
: >"$work/AppData/Roaming/VelMoth/.migrated"
export LARKSPAN_STANDIN="$work/machine" APPDATA="$work/AppData/Roaming" LOCALAPPDATA="$work/AppData/Local"
unset LARKSPAN_HEADFUL VELMOTH_RIG_CDP LARKSPAN_SCENARIO
restore="$work/AppData/Roaming/VelMoth/taskbar-before.txt"
view_pid=""
stream_pid=""

ours() {
  grep -lsz "LARKSPAN_STANDIN=$work/machine" /proc/[0-9]*/environ 2>/dev/null | sed 's|/proc/\([0-9]*\)/environ|\1|' || true
}
finish() {
  [ -n "$stream_pid" ] && kill "$stream_pid" 2>/dev/null || true
  [ -n "$view_pid" ] && kill -INT "$view_pid" 2>/dev/null || true
  "$exe" quit >/dev/null 2>&1 || true
  for _ in $(seq 150); do [ -z "$(ours)" ] && break; sleep 0.2; done
  for p in $(ours); do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# Nanoseconds on a CPU of every thread of a process (schedstat: finer than /proc/<pid>/stat).
ns_of() { cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
per_minute() { echo $((($1) * 60 / 1000000 / $2)); } # ns over a span of seconds -> ms per minute
frames() { grep -c '^event: frame' "$work/events.txt" 2>/dev/null || true; }

"$exe" >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 450); do [ -f "$restore" ] && break; sleep 0.2; done
[ -f "$restore" ] || { echo "the bars did not come up within 90 s" >&2; exit 1; }
sleep "$settle"

a=$(ns_of "$pid"); sleep "$span"; b=$(ns_of "$pid")
echo "native process $pid, no view:                 $(per_minute $((b - a)) "$span") ms/min"

"$desk" view --port 0 >"$work/view.txt" 2>"$work/view.err" &
view_pid=$!
for _ in $(seq 100); do [ -s "$work/view.txt" ] && break; sleep 0.1; done
address=$(head -1 "$work/view.txt")
[ -n "$address" ] || { echo "the view printed no address: $(cat "$work/view.err")" >&2; exit 1; }
curl -sN "${address}events" >"$work/events.txt" &
stream_pid=$!
for _ in $(seq 300); do [ "$(frames)" -gt 0 ] && break; sleep 0.1; done
[ "$(frames)" -gt 0 ] || { echo "no first frame" >&2; exit 1; }
sleep 3 # the first burst ends (it takes frames until 5 in a row show nothing new)

f1=$(frames); a=$(ns_of "$pid"); v1=$(ns_of "$view_pid"); sleep "$span"; b=$(ns_of "$pid"); v2=$(ns_of "$view_pid"); f2=$(frames)
echo "native process, a page streaming, unchanged: $(per_minute $((b - a)) "$span") ms/min, $((f2 - f1)) frames sent in ${span} s"
echo "the view's own process meanwhile:            $(per_minute $((v2 - v1)) "$span") ms/min"

hwnd=$("$desk" open 'C:\Apps\mover.exe' Mover 100 300 400 300 | awk -F'[:,]' '/"hwnd"/ {gsub(/ /, "", $2); print $2}')
f1=$(frames); a=$(ns_of "$pid"); start=$(date +%s%N); x=100
while [ $(($(date +%s%N) - start)) -lt $((moving * 1000000000)) ]; do
  x=$(((x + 37) % 1200))
  "$desk" move "$hwnd" "$x" 300 400 300 >/dev/null
done
end=$(date +%s%N); b=$(ns_of "$pid"); f2=$(frames)
elapsed_ms=$(((end - start) / 1000000))
echo "frames while a window moves without pause:   $((f2 - f1)) in ${elapsed_ms} ms = $(awk -v f=$((f2 - f1)) -v t="$elapsed_ms" 'BEGIN {printf "%.1f", f * 1000 / t}') frames/s (native process $(per_minute $((b - a)) "$moving") ms/min meanwhile)"
