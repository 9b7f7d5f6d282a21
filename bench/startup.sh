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
exec "$root/bench/milestone.sh" startup "services started" config.json "${1:-$root/build/velmoth}" "${2:-10}"
