#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the sanitizer build, and a short run of
# each fuzz target under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run_ctest() {
    (cd "$1" && ctest --output-on-failure -j "$jobs") 2>&1 | tee -a "$log"
}

dir=$("$root/scripts/build.sh" normal | tail -n 1)
run_ctest "$dir"

sdir=$("$root/scripts/build.sh" sanitize | tail -n 1)
# Leaks fail the run like any other sanitizer report. No suppressions: should a library ever need
# one, it names that one function and says why.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest "$sdir"

fdir=$("$root/scripts/build.sh" fuzz | tail -n 1)
"$root/scripts/fuzz.sh" "$fdir" "${TESSALY_FUZZ_SECONDS:-20}" 2>&1 | tee -a "$log"

# One closing line over all three runs.
total=$(grep -Eo 'tests failed out of [0-9]+' "$log" | awk '{s += $5} END {print s + 0}')
failed=$(grep -Eo '[0-9]+ tests failed out of' "$log" | awk '{s += $1} END {print s + 0}')
fuzz_passed=$(grep -c '^fuzz .*: Done' "$log" || true)
fuzz_failed=$(grep -c '^fuzz .*: FAILED' "$log" || true)
echo "tests: $((total - failed + fuzz_passed)) passed, $((failed + fuzz_failed)) failed"
[ "$failed" -eq 0 ] && [ "$fuzz_failed" -eq 0 ]
