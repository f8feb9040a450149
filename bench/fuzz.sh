#!/usr/bin/env bash
# Runs one fuzz target as a libFuzzer program for a while (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), starting from the target's own seeds.
#   bench/fuzz.sh --list              names the targets
#   bench/fuzz.sh TARGET [seconds]    default 600 seconds
# Builds into build-fuzz/. The corpus grows in build-fuzz/corpus/TARGET; crashes are
# written to build-fuzz/crashes/TARGET.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=$(sed -n 's/^zorvan_fuzz_target(\([a-z0-9_]*\) .*/\1/p' "$root/tests/fuzz/CMakeLists.txt")

if [ "${1:-}" = "--list" ] || [ $# -eq 0 ]; then
    echo "$targets"
    [ $# -eq 0 ] && { echo "usage: bench/fuzz.sh TARGET [seconds]" >&2; exit 2; }
    exit 0
fi
target="$1" seconds="${2:-600}"
echo "$targets" | grep -qx "$target" || { echo "fuzz: no target $target (--list names them)" >&2; exit 2; }

build="$root/build-fuzz"
CC=clang CXX=clang++ ZORVAN_BUILD_DIR="$build" "$root/scripts/build.sh" \
    -DZORVAN_FUZZ=ON -DZORVAN_BUILD_BENCHMARKS=OFF --target "fuzz_$target"

corpus="$build/corpus/$target" crashes="$build/crashes/$target"
mkdir -p "$corpus" "$crashes"
cd "$crashes"
ZORVAN_FUZZ_CORPUS="$corpus" "$build/bin/fuzz_$target" "$corpus" \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" -rss_limit_mb=4096
