#!/usr/bin/env bash
# Whole-process comparison with what users run instead: for each FILE, tessaly-inspect
# --json --trust summary and openssl storeutl -noout -text -certs run in turn (A B A B ...),
# and the wall and cpu ratios A/B of each pair are summarised as min, median and max.
#   compare_openssl.sh [-n RUNS] [-b BUILD_DIR] FILE...
# Trust variables (SSL_CERT_FILE, SSL_CERT_DIR) are passed through to both programs. Where
# start-up dominates (a file of a few certificates), bench/instructions.sh counts instructions,
# which do not move with the machine's load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=11
build=$root/build
while getopts "n:b:" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        b) build=$OPTARG ;;
        *) echo "usage: compare_openssl.sh [-n RUNS] [-b BUILD_DIR] FILE..." >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: compare_openssl.sh [-n RUNS] [-b BUILD_DIR] FILE..." >&2; exit 2; }
inspect=$build/bin/tessaly-inspect
[ -x "$inspect" ] || { echo "no $inspect: build first" >&2; exit 2; }

# Prints "wall cpu" in seconds for one run of the command, its output discarded.
measure() {
    local TIMEFORMAT='%R %U %S' t
    t=$({ time "$@" >/dev/null 2>&1; } 2>&1) || true
    awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$t"
}

summary() {  # min median max of the numbers on stdin
    sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

printf '%-28s %8s  %-20s %-20s\n' "file" "size" "wall ratio min/med/max" "cpu ratio min/med/max"
for file in "$@"; do
    walls=() cpus=()
    measure "$inspect" --json --trust summary "$file" >/dev/null  # warm-up
    measure openssl storeutl -noout -text -certs "$file" >/dev/null
    for ((i = 0; i < runs; i++)); do
        read -r aw ac < <(measure "$inspect" --json --trust summary "$file")
        read -r bw bc < <(measure openssl storeutl -noout -text -certs "$file")
        walls+=("$(awk -v a="$aw" -v b="$bw" 'BEGIN { print (b > 0 ? a / b : 0) }')")
        cpus+=("$(awk -v a="$ac" -v b="$bc" 'BEGIN { print (b > 0 ? a / b : 0) }')")
    done
    size=$(stat -c %s "$file")
    printf '%-28s %8s  %-20s %-20s\n' "$(basename "$file")" "$size" \
        "$(printf '%s\n' "${walls[@]}" | summary)" "$(printf '%s\n' "${cpus[@]}" | summary)"
done
