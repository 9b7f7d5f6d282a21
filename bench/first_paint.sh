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
# the page's start sequence up to its first layout. Each start is followed by the reference the
# figure is judged against: the same browser binary with the program's flags, launched bare on a
# static page, to its first frame; the medians' ratio is printed last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BARE_REFERENCE=1 exec "$root/bench/milestone.sh" first_paint "dock shown" .migrated "${1:-$root/build/velmoth}" "${2:-5}"
