#!/usr/bin/env bash
# How surely the hidden taskbar comes back when the program dies: N rounds of starting the
# program, waiting until its bars have hidden Windows' taskbar (the restore file is written and
# the shared taskbar record says hidden), killing the main process with SIGKILL and waiting (at
# most 30 s) until the guard has given the taskbar back (restore file gone, record shown, the
# state from before the hide). One stand-in machine for all rounds, from an earlier run's data
# folder, so every start sets up its bars. Prints each round's figures, then
# "restored N of M" with the median and the slowest kill-to-restore time.
#
#   flock /tmp/larkspan-browser.lock bench/taskbar_loop.sh [rounds] [path/to/velmoth]   (default 100)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-100}
exe=${2:-$root/build/velmoth}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-taskbar-loop.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/machine" "$work/AppData/Roaming/VelMoth" "$work/AppData/Local"
: >"$work/AppData/Roaming/VelMoth/.migrated"
# Only the program (and what it starts) runs in the machine: that is how its processes are found.
machine_env=(env LARKSPAN_STANDIN="$work/machine" APPDATA="$work/AppData/Roaming" LOCALAPPDATA="$work/AppData/Local")
unset LARKSPAN_HEADFUL VELMOTH_RIG_CDP
restore="$work/AppData/Roaming/VelMoth/taskbar-before.txt"
record="$work/machine/desk/explorer-taskbar.json"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The shared taskbar record's "shown" and "state" members (empty before the record exists).
record_shown() { sed -n 's/.*"shown": *\(true\|false\).*/\1/p' "$record" 2>/dev/null; }
record_state() { sed -n 's/.*"state": *\([0-9]*\).*/\1/p' "$record" 2>/dev/null; }
# Processes of this machine: the program, its guard, its browsers.
ours() { grep -lsz "LARKSPAN_STANDIN=$work/machine" /proc/[0-9]*/environ 2>/dev/null || true; }
# Polls `$1` (a shell condition) every 20 ms for at most `$2` seconds.
wait_for() {
  local until=$(($(now_ms) + $2 * 1000))
  while ! eval "$1"; do
    [ "$(now_ms)" -ge "$until" ] && return 1
    sleep 0.02
  done
}

restored=0
times=()
before=""
for round in $(seq "$rounds"); do
  "${machine_env[@]}" "$exe" >"$work/out.txt" 2>&1 &
  pid=$!
  disown "$pid" # its end by SIGKILL is the point, not news
  if ! wait_for '[ -f "$restore" ] && [ "$(record_shown)" = false ]' 90; then
    echo "round $round: the taskbar was not hidden within 90 s" >&2
    kill -9 "$pid" 2>/dev/null || true
  else
    [ -n "$before" ] || before=$(tr -d '[:space:]' <"$restore")
    killed=$(now_ms)
    kill -9 "$pid"
    if wait_for '[ ! -f "$restore" ] && [ "$(record_shown)" = true ] && [ "$(record_state)" = "$before" ]' 30; then
      ms=$(($(now_ms) - killed))
      restored=$((restored + 1))
      times+=("$ms")
      echo "round $round: given back $ms ms after the kill"
    else
      echo "round $round: the taskbar was not given back within 30 s" >&2
    fi
  fi
  if ! wait_for '[ -z "$(ours)" ]' 30; then
    echo "round $round: processes left over; ending them" >&2
    for f in $(ours); do p=${f#/proc/}; kill -9 "${p%%/*}" 2>/dev/null || true; done
  fi
done
if [ ${#times[@]} -gt 0 ]; then
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  median=$(echo "$sorted" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
  slowest=$(echo "$sorted" | tail -1)
  echo "restored $restored of $rounds (kill to restore: median $median ms, slowest $slowest ms)"
else
  echo "restored 0 of $rounds"
fi
[ "$restored" -eq "$rounds" ]
