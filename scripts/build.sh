#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $ZORVAN_BUILD_DIR), with
# ccache when present. Arguments starting with -D go to CMake's configure step;
# "--target NAME" (repeatable) builds only those targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVAN_BUILD_DIR:-$root/build}"
jobs="${ZORVAN_JOBS:-$(nproc)}"

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zorvan-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
# Precompiled headers are cacheable once ccache may ignore their time stamps.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

configure=() target=()
while [ $# -gt 0 ]; do
    case "$1" in
        --target) target+=("$2"); shift ;;
        *) configure+=("$1") ;;
    esac
    shift
done

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}"
elif [ ${#configure[@]} -gt 0 ]; then
    cmake -S "$root" -B "$build" "${configure[@]}"
fi
cmake --build "$build" --parallel "$jobs" ${target[@]+--target "${target[@]}"}
