#!/usr/bin/env bash
# Shared by the start-up benches: the time from the process's creation to a milestone the
# program logs itself ("start: <milestone> N ms after process start"), over several normal starts
# on one stand-in machine with the embedded default desktop, each by a fresh user (new data
# folders). The machine keeps what a machine keeps between starts (the browser's version, read
# from its binary on the first start). Prints every figure and the median, with the load average.
#
#   bench/milestone.sh NAME MILESTONE SEED EXE STARTS
#
# SEED is the data folder's file that makes the start a normal one: ".migrated" (an earlier run's
# marker, no config.json: the dock builds its first configuration) or "config.json" (written as {}).
# With BARE_REFERENCE=1, each start is followed by a bare browser's (bench/bare_browser.sh: the
# program's browser binary and flags, a static page) from launch to its first frame, and the two
# medians' ratio is printed.
set -euo pipefail
name=$1 milestone=$2 seed=$3 exe=$4 starts=$5
figures=()
bare=()
. "$(dirname "$0")/bare_browser.sh"
machine=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-$name-machine.XXXXXX")
trap 'rm -rf "$machine"' EXIT
for i in $(seq "$starts"); do
  work=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-$name.XXXXXX")
  mkdir -p "$work/AppData/Roaming/VelMoth" "$work/AppData/Local"
  case "$seed" in
    config.json) echo '{}' >"$work/AppData/Roaming/VelMoth/config.json" ;;
    *) : >"$work/AppData/Roaming/VelMoth/$seed" ;;
  esac
  log="$work/AppData/Roaming/VelMoth/velmoth.log"
  (
    export LARKSPAN_STANDIN="$machine" APPDATA="$work/AppData/Roaming" LOCALAPPDATA="$work/AppData/Local"
    unset LARKSPAN_HEADFUL VELMOTH_RIG_CDP LARKSPAN_SCENARIO
    "$exe" >"$work/out.txt" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
      grep -q "$milestone" "$log" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ "${BARE_REFERENCE:-0}" = 1 ] && [ ! -f "$machine/bare-args" ]; then
      bare_browser_args "$pid" && printf '%s\n' "${BARE_ARGS[@]}" >"$machine/bare-args"
    fi
    "$exe" quit >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
  )
  ms=$(sed -n "s/.*start: $milestone \([0-9]*\) ms after process start.*/\1/p" "$log" | head -1)
  rm -rf "$work"
  if [ -z "$ms" ]; then
    echo "$name: run $i logged no \"$milestone\"" >&2
    exit 1
  fi
  figures+=("$ms")
  if [ "${BARE_REFERENCE:-0}" = 1 ]; then
    mapfile -t BARE_ARGS <"$machine/bare-args"
    b=$(bare_first_frame_ms)
    [ -n "$b" ] || { echo "$name: the bare browser drew no frame" >&2; exit 1; }
    bare+=("$b")
    echo "run $i: $ms ms (bare browser: $b ms)"
  else
    echo "run $i: $ms ms"
  fi
done
median_of() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
median=$(median_of "${figures[@]}")
# The machine's load beside the figure: a start's time grows with what else runs.
echo "$milestone, median of $starts starts: $median ms (load average $(cut -d' ' -f1-3 /proc/loadavg))"
if [ "${BARE_REFERENCE:-0}" = 1 ]; then
  bare_median=$(median_of "${bare[@]}")
  echo "bare browser's first frame, median of $starts launches: $bare_median ms; ratio $(awk -v a="$median" -v b="$bare_median" 'BEGIN {printf "%.2f", a / b}')"
fi
