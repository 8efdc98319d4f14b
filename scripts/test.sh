#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the sanitizer build, and a short run of
# each fuzz target under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

dir=$("$root/scripts/build.sh" normal | tail -n 1)
(cd "$dir" && ctest --output-on-failure -j "$jobs")

sdir=$("$root/scripts/build.sh" sanitize | tail -n 1)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$sdir" && ctest --output-on-failure -j "$jobs")

fdir=$("$root/scripts/build.sh" fuzz | tail -n 1)
"$root/scripts/fuzz.sh" "$fdir" "${TESSALY_FUZZ_SECONDS:-20}"
