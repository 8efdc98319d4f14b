#!/usr/bin/env bash
# Configures and builds one flavour of the project: build.sh [normal|sanitize|fuzz]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-normal}
jobs=$(nproc)
case "$flavour" in
    normal)   dir=$root/build;          args=() ;;
    sanitize) dir=$root/build-sanitize; args=(-DTESSALY_SANITIZE=ON -DTESSALY_BENCH=OFF) ;;
    fuzz)     dir=$root/build-fuzz;     args=(-DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF
                                              -DCMAKE_CXX_COMPILER=clang++ -DTESSALY_SANITIZE=ON) ;;
    *) echo "usage: build.sh [normal|sanitize|fuzz]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
echo "$dir"
