#!/usr/bin/env bash
# Compiles every unit of a list for Windows with mingw-w64 and fails on any error, naming the
# unit; prints what it cost in CPU seconds (cmake/parts/windows_check.cmake runs it as
# layers.windows_compile).
#   compile.sh COMPILER FLAGS_FILE UNITS_FILE OUT_DIR JOBS
# Each unit compiles to an object at -O0 through ccache when it is installed, so a tree whose
# files did not change is checked from the cache.
set -uo pipefail
compiler=$1 flags=$2 units=$3 out=$4 jobs=$5

mkdir -p "$out/logs"
rm -f "$out"/logs/*.log "$out"/logs/*.syntax
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher=ccache
  # Paths below the checkout hashed relative to it, as the tree's own compiles are
  # (scripts/ccache-env): another clone's check hits this one's.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "$0")/../.." && pwd)} CCACHE_NOHASHDIR=1
fi

compile_one() {
  local unit=$1 key
  key=$(basename "$unit" .cpp)-$(printf '%s' "$unit" | cksum | cut -d' ' -f1)
  # shellcheck disable=SC2086
  if $launcher "$compiler" @"$flags" -O0 -g0 -c "$unit" -o "$out/$key.o" >"$out/logs/$key.out" 2>&1; then
    return
  fi
  # A batch of many templates can outgrow what a COFF object can name (the assembler's "string
  # table overflow", "file too big"): that is the object's limit, not the code's, so the unit is
  # compiled again without an object.
  if grep -q 'file too big' "$out/logs/$key.out" &&
    "$compiler" @"$flags" -fsyntax-only "$unit" >"$out/logs/$key.out" 2>&1; then
    echo "$unit" >"$out/logs/$key.syntax"
    return
  fi
  mv "$out/logs/$key.out" "$out/logs/$key.log"
}
export -f compile_one
export launcher compiler flags out

count=$(grep -c . "$units")
# shellcheck disable=SC2016
grep . "$units" | xargs -d '\n' -P "$jobs" -n 1 bash -c 'compile_one "$1"' _

# The children's user and system time (times' second line: "1m2.5s 0m3.1s").
times >"$out/times"
cpu=$(tail -n 1 "$out/times" | awk '{
  split($1, u, "m"); split($2, s, "m");
  printf "%.0f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
failed=("$out"/logs/*.log)
if [ -e "${failed[0]}" ]; then
  for log in "${failed[@]}"; do
    echo "=== $(basename "$log" .log)"
    grep -E 'error|required from|note: ' "$log" | head -n 40
  done
  echo "windows_compile: ${#failed[@]} of $count units failed for Windows (${cpu} CPU-s)"
  exit 1
fi
warnings=$(cat "$out"/logs/*.out 2>/dev/null | grep -c 'warning:')
syntax=$(cat "$out"/logs/*.syntax 2>/dev/null | wc -l)
echo "windows_compile: $count units compile for Windows ($syntax too large for one object, checked" \
  "without one), $warnings warnings (${cpu} CPU-s)"
