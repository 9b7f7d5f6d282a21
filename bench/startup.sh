#!/usr/bin/env bash
# Start-up time: from the process's creation to the milestone "services started", as the
# program logs it itself ("start: services started N ms after process start"), over several
# normal starts, each in a fresh stand-in machine (with a config.json, so not a first run).
# Prints every figure and the median.
#
#   flock /tmp/larkspan-browser.lock bench/startup.sh [path/to/velmoth] [starts]   (default 10)
#
# The browser's own start-up is not in the figure: building a window launches the browser
# process and returns without waiting for it, so the milestone is logged before the browser
# answers and before any page loads. The launch itself (fork and exec) is in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/velmoth}
starts=${2:-10}
figures=()
for i in $(seq "$starts"); do
  work=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-startup.XXXXXX")
  mkdir -p "$work/machine" "$work/AppData/Roaming/VelMoth" "$work/AppData/Local"
  echo '{}' >"$work/AppData/Roaming/VelMoth/config.json"
  log="$work/AppData/Roaming/VelMoth/velmoth.log"
  (
    export LARKSPAN_STANDIN="$work/machine" APPDATA="$work/AppData/Roaming" LOCALAPPDATA="$work/AppData/Local"
    unset LARKSPAN_HEADFUL VELMOTH_RIG_CDP
    "$exe" >"$work/out.txt" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
      grep -q "services started" "$log" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    "$exe" quit >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
  )
  ms=$(sed -n 's/.*start: services started \([0-9]*\) ms after process start.*/\1/p' "$log" | head -1)
  rm -rf "$work"
  if [ -z "$ms" ]; then
    echo "startup: run $i logged no \"services started\"" >&2
    exit 1
  fi
  figures+=("$ms")
  echo "run $i: $ms ms"
done
median=$(printf '%s\n' "${figures[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
echo "services started, median of $starts starts: $median ms"
