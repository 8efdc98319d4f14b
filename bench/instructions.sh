#!/usr/bin/env bash
# Instruction counts of whole runs, where start-up dominates and wall time moves with the
# machine's load: tessaly-inspect --json --trust summary against openssl storeutl -noout -text
# -certs on each FILE, counted by callgrind over all threads, in two trust configurations
# (the environment without trust variables, and SSL_CERT_FILE naming the bundle).
#   instructions.sh [-b BUILD_DIR] [-f BUNDLE] [FILE...]
# FILE defaults to the sample chain, written by make_bench_files into a temporary folder;
# BUNDLE defaults to the system bundle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bundle=/etc/ssl/certs/ca-certificates.crt
usage() { echo "usage: instructions.sh [-b BUILD_DIR] [-f BUNDLE] [FILE...]" >&2; exit 2; }
while getopts "b:f:" opt; do
    case $opt in
        b) build=$OPTARG ;;
        f) bundle=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
inspect=$build/bin/tessaly-inspect
[ -x "$inspect" ] || { echo "no $inspect: build first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -eq 0 ]; then
    "$build/bin/make_bench_files" "$work" >/dev/null
    set -- "$work/chain.pem"
fi

# Instructions of one run of the command, every thread counted, its output discarded; the
# environment is set for the counted program itself (valgrind counts no child process).
count() {
    local out=$work/callgrind.out
    rm -f "$out"
    "${run[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" --separate-threads=no \
        "$@" >/dev/null 2>"$work/valgrind.log" || true
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

printf '%-24s %-14s %14s %14s %7s\n' "file" "trust" "inspect Ir" "openssl Ir" "ratio"
for file in "$@"; do
    for config in unset file; do
        if [ "$config" = unset ]; then
            run=(env -u SSL_CERT_FILE -u SSL_CERT_DIR)
        else
            run=(env -u SSL_CERT_DIR SSL_CERT_FILE="$bundle")
        fi
        a=$(count "$inspect" --json --trust summary "$file")
        b=$(count openssl storeutl -noout -text -certs "$file")
        printf '%-24s %-14s %14s %14s %7s\n' "$(basename "$file")" \
            "$([ "$config" = unset ] && echo "no variables" || echo "SSL_CERT_FILE")" "$a" "$b" \
            "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
    done
done
