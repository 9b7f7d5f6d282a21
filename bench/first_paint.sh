#!/usr/bin/env bash
# First paint: from the process's creation to the milestone "dock shown", as the program logs it
# itself ("start: dock shown N ms after process start"), over several normal starts, each in a
# fresh stand-in machine (an earlier run's marker, no config.json: the dock builds its first
# configuration) with the browser headless. Prints every figure and the median.
#
#   flock /tmp/larkspan-browser.lock bench/first_paint.sh [path/to/velmoth] [starts]   (default 5)
#
# The milestone is logged when the dock's window is first shown, which happens when the page's
# first `place` arrives: the figure holds the browser's start, the page's load from the bundle and
# the page's start sequence up to its first layout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/velmoth}
starts=${2:-5}
figures=()
for i in $(seq "$starts"); do
  work=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-paint.XXXXXX")
  mkdir -p "$work/machine" "$work/AppData/Roaming/VelMoth" "$work/AppData/Local"
  : >"$work/AppData/Roaming/VelMoth/.migrated"
  log="$work/AppData/Roaming/VelMoth/velmoth.log"
  (
    export LARKSPAN_STANDIN="$work/machine" APPDATA="$work/AppData/Roaming" LOCALAPPDATA="$work/AppData/Local"
    unset LARKSPAN_HEADFUL VELMOTH_RIG_CDP LARKSPAN_SCENARIO
    "$exe" >"$work/out.txt" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
      grep -q "dock shown" "$log" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    "$exe" quit >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
  )
  ms=$(sed -n 's/.*start: dock shown \([0-9]*\) ms after process start.*/\1/p' "$log" | head -1)
  rm -rf "$work"
  if [ -z "$ms" ]; then
    echo "first_paint: run $i logged no \"dock shown\"" >&2
    exit 1
  fi
  figures+=("$ms")
  echo "run $i: $ms ms"
done
median=$(printf '%s\n' "${figures[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
echo "dock shown, median of $starts starts: $median ms"
