#!/usr/bin/env bash
# The stem tool on a whole track: a generated stereo track at 44.1 kHz (4 minutes unless
# a length in seconds is given) and the generated weights, separated on cores 0-3 with 4
# worker threads and then with 1, each under GNU time for its wall time and peak memory.
# One worker's memory is (4-thread peak - 1-thread peak) / 3. Goals: 120 s for a 4-minute
# track on 4 cores, at most 1 GB per worker. With --layers, the per-stage benchmarks of
# both instruction-set levels run afterwards on core 0.
#
#   bench/stems/separate-track.sh [seconds] [--layers]     (after ./scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZORVAN_BUILD_DIR:-$root/build}"
seconds=240 layers=no
for argument in "$@"; do
    case "$argument" in
        --layers) layers=yes ;;
        *) seconds="$argument" ;;
    esac
done

work="$(mktemp -d /tmp/zorvan-bench-track.XXXXXX)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tests/stems/make_weights.py" "$work/weights.bin" >/dev/null
/usr/bin/python3 - "$work/track.wav" "$seconds" <<'PY'
import sys, wave
import numpy as np
path, seconds = sys.argv[1], float(sys.argv[2])
rate = 44100
t = np.arange(int(seconds * rate)) / rate
rng = np.random.default_rng(4)
# A bass line, a chord, hats of noise and a kick every half second: something with
# structure in both the time and the frequency branch.
left = 0.25 * np.sin(2 * np.pi * 55 * t) + 0.1 * np.sin(2 * np.pi * 440 * t) + 0.05 * rng.standard_normal(t.size)
right = 0.25 * np.sin(2 * np.pi * 55 * t) + 0.1 * np.sin(2 * np.pi * 554.37 * t) + 0.05 * rng.standard_normal(t.size)
kick = np.sin(2 * np.pi * 60 * (t % 0.5)) * np.exp(-(t % 0.5) * 20)
pcm = (np.stack([left + 0.4 * kick, right + 0.4 * kick], axis=1).clip(-1, 1) * 32767).astype("<i2")
with wave.open(path, "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(rate)
    out.writeframes(pcm.tobytes())
PY

run() {
    local threads=$1
    taskset -c 0-3 /usr/bin/time -v -o "$work/time-$threads.txt" \
        "$build/bin/zorvan-stems" "$work/weights.bin" "$work/track.wav" "$work/stems-$threads.wav" "$threads" \
        >"$work/out-$threads.txt"
    local wall peak cpu faults
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time-$threads.txt")
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time-$threads.txt")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$work/time-$threads.txt")
    faults=$(sed -n 's/.*Minor (reclaiming a frame) page faults: //p' "$work/time-$threads.txt")
    echo "$threads $wall $peak $cpu $faults"
}

seconds_of() { # h:mm:ss or m:ss.cc -> seconds
    echo "$1" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'
}

echo "track: $seconds s of stereo audio at 44.1 kHz; cores 0-3"
read -r _ wall4 peak4 cpu4 faults4 < <(run 4)
read -r _ wall1 peak1 cpu1 faults1 < <(run 1)
awk -v s="$seconds" -v w4="$(seconds_of "$wall4")" -v w1="$(seconds_of "$wall1")" -v p4="$peak4" -v p1="$peak1" \
    -v c4="$cpu4" -v c1="$cpu1" -v f4="$faults4" -v f1="$faults1" 'BEGIN {
    printf "4 threads: %8.1f s wall, %8.1f s CPU, peak %6.0f MB, %9d page faults   (%.2f s per second of audio)\n", w4, c4, p4 / 1024, f4, w4 / s
    printf "1 thread:  %8.1f s wall, %8.1f s CPU, peak %6.0f MB, %9d page faults\n", w1, c1, p1 / 1024, f1
    printf "per worker: %.0f MB (goal 1024)\n", (p4 - p1) / 3 / 1024
    printf "a 4-minute track on 4 cores: %.0f s (goal 120)\n", w4 * 240 / s
}'

if [ "$layers" = yes ]; then
    for level in "" _avx2; do
        echo "per-layer benchmarks${level:+ ($level)}:"
        taskset -c 0 "$build/bin/bench_stems_network$level" --benchmark_min_time=0.01
    done
fi
