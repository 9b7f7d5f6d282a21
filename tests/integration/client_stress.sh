#!/usr/bin/env bash
# The client processes against a running instance, many times over: the browser's
# native-messaging host (a picture in pieces, then download reports), `hook activity`, `shelf`,
# `signal` and `ask`, RUNS runs of each (default 200), a few at a time. A client started by a
# browser or a coding agent must end cleanly every time: each run has to end with its mode's exit
# code and output, none may die by a signal, and a sanitizer build (AddressSanitizer or
# ThreadSanitizer) may report nothing, in the clients or in the instance. Then RUNS pictures and
# download reports from host processes that all share one parent, as a browser's do, beside
# other clients keeping the instance busy: none may be refused or lost. Prints the runs, the
# deaths by a signal and the reports per mode, and the figures of the busy phase; exits 1 when
# any run went wrong.
#
#   tests/integration/client_stress.sh [path/to/velmoth] [runs]   (default build-asan/velmoth, 200)
#
# The instance is the same executable (a client talks only to its own build) in a fresh stand-in
# machine; it starts its browser but no debugging port, so no lock is needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(readlink -f "${1:-$root/build-asan/velmoth}")
runs=${2:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmoth-client-stress.XXXXXX")
mkdir -p "$work/machine" "$work/home" "$work/AppData/Roaming/VelMoth" "$work/AppData/Local" "$work/reports" \
  "$work/runs" "$work/files"
: >"$work/AppData/Roaming/VelMoth/.migrated"
echo '{"on":true}' >"$work/AppData/Roaming/VelMoth/signal.json"
# The user's folder too: the saved pictures go below it.
export LARKSPAN_STANDIN="$work/machine" USERPROFILE="$work/home" APPDATA="$work/AppData/Roaming" \
  LOCALAPPDATA="$work/AppData/Local"
unset LARKSPAN_HEADFUL VELMOTH_RIG_CDP LARKSPAN_SCENARIO
# Every report goes to a file of its own (<prefix>.<pid>); a report also ends its process.
sanitize() {
  export ASAN_OPTIONS="log_path=$work/reports/$1:abort_on_error=1:detect_leaks=$2"
  export UBSAN_OPTIONS="log_path=$work/reports/$1:print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="log_path=$work/reports/$1:halt_on_error=1"
}

# Processes of this machine: the instance, its guard, its browser.
ours() {
  grep -lsz "LARKSPAN_STANDIN=$work/machine" /proc/[0-9]*/environ 2>/dev/null |
    sed 's|/proc/\([0-9]*\)/environ|\1|' || true
}
finish() {
  sanitize quit 0
  "$exe" quit >/dev/null 2>&1 || true
  for _ in $(seq 150); do [ -z "$(ours)" ] && break; sleep 0.2; done
  for p in $(ours); do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# The instance's leaks at its end are not the clients' concern; everything else of it is.
sanitize instance 0
"$exe" >"$work/instance.txt" 2>&1 &
sanitize ready 1
ready=0
for _ in $(seq 240); do
  if "$exe" signal --clear ready >/dev/null 2>&1; then
    ready=1
    break
  fi
  sleep 0.5
done
[ "$ready" = 1 ] || {
  echo "client stress: the instance did not take a signal within 120 s" >&2
  tail -n 20 "$work/AppData/Roaming/VelMoth/velmoth.log" >&2 || true
  exit 1
}

# Native messages: a 4-byte little-endian length, then the JSON text (ASCII here).
message() {
  local n=${#1}
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8 & 255)))\\x00\\x00%s" "$1"
}
picture=$(printf '\x89PNG\r\n\x1a\n-stress-picture-bytes' | base64 -w0)
size=$(printf '\x89PNG\r\n\x1a\n-stress-picture-bytes' | wc -c)
{
  message "{\"t\":\"begin\",\"name\":\"stress.png\",\"mime\":\"image/png\",\"size\":$size}"
  message "{\"t\":\"chunk\",\"i\":0,\"data\":\"$picture\"}"
  message '{"t":"end"}'
  message '{"t":"dl","ev":"start","id":7,"name":"report.pdf"}'
  message '{"t":"dl","ev":"progress","items":[{"id":7,"got":10,"total":100}]}'
  message '{"t":"dl","ev":"end","id":7,"ok":false,"failed":true}'
} >"$work/host-input"
origin="chrome-extension://$(grep -o 'LARKSPAN_EXTENSION_ID "[a-z]*"' "$root/src/shelf/browser_host.cpp" | cut -d'"' -f2)/"

# One run of a mode: its exit code, then its output, in runs/<mode>.<n>.
one() {
  local mode=$1 i=$2 code=0
  local out="$work/runs/$mode.$i"
  case $mode in
    host) "$exe" "$origin" <"$work/host-input" >"$out.out" 2>&1 || code=$? ;;
    hook)
      printf '{"session_id":"stress-%d","hook_event_name":"Stop"}' "$i" |
        "$exe" hook activity >"$out.out" 2>&1 || code=$?
      ;;
    shelf)
      local file="$work/files/f$i.txt"
      echo "$i" >"$file"
      "$exe" shelf "C:${file//\//\\}" >"$out.out" 2>&1 || code=$?
      ;;
    signal) "$exe" signal --id "stress-$((i % 8))" --title "Run $i" >"$out.out" 2>&1 || code=$? ;;
    ask) "$exe" ask --title "Run $i" --detail stress --timeout 1 >"$out.out" 2>&1 || code=$? ;;
  esac
  echo "$code" >"$out.code"
}

# What a run of each mode must end with: its exit code and its whole output.
expected_code() { case $1 in ask) echo 2 ;; *) echo 0 ;; esac }
output_ok() {
  case $1 in
    host) [ "$(grep -ao '"t":"saved"' "$2" | wc -l)" = 1 ] && ! grep -aq '"error"' "$2" ;;
    ask) [ "$(cat "$2")" = timeout ] ;;
    *) [ ! -s "$2" ] ;;
  esac
}

# Asks wait their second for an answer that never comes; the instance holds 8 at a time. The
# others stay below the instance's rate of 50 requests a second.
failed=0
printf '%-7s %5s %8s %8s %8s %8s\n' mode runs signals reports wrong seconds
for mode in host hook shelf signal ask; do
  at_once=3
  [ "$mode" = ask ] && at_once=8
  sanitize "$mode" 1
  started=$SECONDS
  # In a subshell of its own, whose jobs are the runs alone (the instance is this shell's).
  (
    for i in $(seq "$runs"); do
      while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
      one "$mode" "$i" &
    done
    wait
  )
  deaths=0 wrong=0
  for i in $(seq "$runs"); do
    code=$(cat "$work/runs/$mode.$i.code" 2>/dev/null || true)
    if [[ $code =~ ^[0-9]+$ ]] && [ "$code" -ge 128 ]; then
      deaths=$((deaths + 1))
    elif [ "$code" != "$(expected_code "$mode")" ] || ! output_ok "$mode" "$work/runs/$mode.$i.out"; then
      wrong=$((wrong + 1))
      [ "$wrong" = 1 ] && echo "$mode run $i: exit $code, output: $(head -c 300 "$work/runs/$mode.$i.out" | tr -d '\0-\11\13-\37')" >&2
    fi
  done
  reports=$(find "$work/reports" -name "$mode.*" | wc -l)
  printf '%-7s %5d %8d %8d %8d %8d\n' "$mode" "$runs" "$deaths" "$reports" "$wrong" $((SECONDS - started))
  [ $((deaths + reports + wrong)) = 0 ] || failed=1
done

# A browser starts every host process itself, so the instance sees them all as one caller: here
# one shell starts them, three at a time, each with a picture and a download report, while other
# clients keep the instance busy (asks holding their connections, signals). Every picture has to
# be saved and taken onto the shelf and every report relayed: none refused (a host that finds
# the instance busy or rate-limited waits, it never says "not running"), none lost.
{
  message "{\"t\":\"begin\",\"name\":\"busy.png\",\"mime\":\"image/png\",\"size\":$size}"
  message "{\"t\":\"chunk\",\"i\":0,\"data\":\"$picture\"}"
  message '{"t":"end"}'
  message '{"t":"dl","ev":"progress","items":[{"id":9,"got":50,"total":100}]}'
} >"$work/browser-input"
noise() {
  sanitize noise 1
  while [ -e "$work/noisy" ]; do
    case $1 in
      ask) "$exe" ask --title Busy --detail noise --timeout 1 >/dev/null 2>&1 || true ;;
      signal) "$exe" signal --id noise --title Busy >/dev/null 2>&1 || true; sleep 0.25 ;;
    esac
  done
}
touch "$work/noisy"
noise_pids=()
for kind in ask ask ask ask ask ask signal signal; do
  noise "$kind" &
  noise_pids+=($!)
done
sanitize browser 1
started=$SECONDS
(
  for i in $(seq "$runs"); do
    while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n || true; done
    "$exe" "$origin" <"$work/browser-input" >"$work/runs/browser.$i.out" 2>&1 &
  done
  wait
)
rm -f "$work/noisy"
wait "${noise_pids[@]}" || true
refused=0 lost=0
for i in $(seq "$runs"); do
  out="$work/runs/browser.$i.out"
  if grep -aq '"error"' "$out"; then
    refused=$((refused + 1))
    [ "$refused" = 1 ] && echo "browser run $i: $(head -c 300 "$out" | tr -d '\0-\11\13-\37')" >&2
  fi
  # The picture on the shelf, and the report answered (the run went on to its end without error).
  grep -aq '"t":"saved","name":"busy[^"]*","shelf":true' "$out" && ! grep -aq '"error"' "$out" ||
    lost=$((lost + 1))
done
reports=$(find "$work/reports" -name 'browser.*' -o -name 'noise.*' | wc -l)
echo "browser host beside a busy instance: $runs pictures and $runs download reports sent," \
  "$refused refused, $lost lost, $reports reports, $((SECONDS - started)) s"
[ $((refused + lost + reports)) = 0 ] || failed=1

instance_reports=$(find "$work/reports" -name 'instance.*' -o -name 'ready.*' | wc -l)
echo "instance and start-up probes: $instance_reports reports"
[ "$instance_reports" = 0 ] || failed=1
if [ "$failed" = 1 ]; then
  for f in "$work"/reports/*; do
    [ -e "$f" ] || continue
    echo "--- $(basename "$f")" >&2
    head -n 40 "$f" >&2
  done
  exit 1
fi
