#!/usr/bin/env bash
# Whole-process runs on a file whose signature checks are built to be costly (certificates of one
# name with 3071-bit RSA public exponents), against openssl storeutl -noout -text -certs on the
# same file, in turn: tessaly-inspect --json --trust summary, and the reference host printing the
# viewer's page. Wall and cpu ratios A/B, min/median/max.
#   compare_hostile.sh [-n RUNS] [-b BUILD_DIR] [-c COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
build=$root/build
count=100
while getopts "n:b:c:" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        b) build=$OPTARG ;;
        c) count=$OPTARG ;;
        *) echo "usage: compare_hostile.sh [-n RUNS] [-b BUILD_DIR] [-c COUNT]" >&2; exit 2 ;;
    esac
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$("$build/bin/bench_hostile_checks" --write "$dir" "$count")

measure() {  # "wall cpu" in seconds for one run, output discarded
    local TIMEFORMAT='%R %U %S' t
    t=$({ time "$@" >/dev/null 2>&1; } 2>&1) || true
    awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$t"
}
summary() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
compare() {  # label, command...
    local label=$1 walls=() cpus=()
    shift
    for ((i = 0; i < runs; i++)); do
        read -r aw ac < <(measure "$@" "$file")
        read -r bw bc < <(measure openssl storeutl -noout -text -certs "$file")
        walls+=("$(awk -v a="$aw" -v b="$bw" 'BEGIN { print (b > 0 ? a / b : 0) }')")
        cpus+=("$(awk -v a="$ac" -v b="$bc" 'BEGIN { print (b > 0 ? a / b : 0) }')")
    done
    printf '%-18s %-20s %-20s\n' "$label" "$(printf '%s\n' "${walls[@]}" | summary)" \
        "$(printf '%s\n' "${cpus[@]}" | summary)"
}
printf '%s, %s bytes\n' "$(basename "$file")" "$(stat -c %s "$file")"
printf '%-18s %-20s %-20s\n' "program" "wall ratio" "cpu ratio"
compare tessaly-inspect "$build/bin/tessaly-inspect" --json --trust summary
compare zorvane-preview env QT_QPA_PLATFORM=offscreen "$build/bin/zorvane-preview" --print
