#!/usr/bin/env bash
# Launch to first audio with a big library: makes a library of 50,000 tracks (the
# listing benchmark's mix of imported, analysed and both, and one crate of 1,000), starts
# zorvan-deck under Xvfb and a JACK server on the dummy driver with a track in its tracks
# folder (which the start loads onto deck 1 and plays), and reads the time from launch to
# each milestone line of the log, "Deck 1: play" last. The first start, on an empty
# library, makes the database and warms the disk; the runs after it are measured.
#
#   bench/startup/startup-with-big-library.sh [build folder] [runs]
#
# ZORVAN_BENCH_TRACKS changes the library's size. Pin it for steadier figures:
#   taskset -c 4-7 bench/startup/startup-with-big-library.sh build 7
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
[ -x "$build/bin/zorvan-deck" ] || { echo "no $build/bin/zorvan-deck: build the zorvan-deck target first" >&2; exit 2; }
measure=("$root/scripts/run-isolated" --xvfb --jack -- \
    python3 "$here/measure_startup.py" "$build/bin/zorvan-deck" "$root/scripts/make-demo-track" "$runs" \
    "${ZORVAN_BENCH_TRACKS:-50000}")
# The program runs once per machine: its lock is a file in /var/tmp, so a zorvan-deck
# already running (another checkout's test or soak) makes every start here quit at once.
# Where it may (as root), the measurement gets a /var/tmp of its own.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    exec unshare -m sh -c 'mount -t tmpfs tmpfs /var/tmp && exec "$@"' sh "${measure[@]}"
fi
exec "${measure[@]}"
