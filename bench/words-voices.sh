#!/usr/bin/env bash
# How well zorvan-words hears each synthesised voice (flite rms, kal16, awb, slt, and
# espeak-ng) over a chord bed at several levels below the speech: keyword hits, the
# keywords' time error and the share of all words heard.
#
#   bench/words-voices.sh [build folder] [voice...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
program="$build/bin/bench_words_voices"
[ -x "$program" ] || { echo "build bench_words_voices first ($program)" >&2; exit 2; }
[ -x "$build/bin/zorvan-words" ] || { echo "build zorvan-words first" >&2; exit 2; }
exec "$program" "$@"
