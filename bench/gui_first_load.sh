#!/usr/bin/env bash
# The GUI thread's own cpu time from the load's start to LoadState 1 on the sample chain, on the
# first load of a process and on the later ones: bench_soak --gui-cpu in RUNS new processes of
# five previews each, medians and quartiles. With -v OTHER_BUILD_DIR the runs alternate with
# that build's, so both are measured side by side under the same load.
#   gui_first_load.sh [-b BUILD_DIR] [-v OTHER_BUILD_DIR] [-n RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$root/build")
runs=31
usage() { echo "usage: gui_first_load.sh [-b BUILD_DIR] [-v OTHER_BUILD_DIR] [-n RUNS]" >&2; exit 2; }
while getopts "b:v:n:" opt; do
    case $opt in
        b) builds[0]=$OPTARG ;;
        v) builds+=("$OPTARG") ;;
        n) runs=$OPTARG ;;
        *) usage ;;
    esac
done
for build in "${builds[@]}"; do
    [ -x "$build/bin/bench_soak" ] || { echo "no $build/bin/bench_soak: build first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${builds[0]}/bin/make_bench_files" "$work/files" >/dev/null
mkdir "$work/folder"
cp "$work/files/chain.pem" "$work/folder/"

for ((i = 0; i < runs; i++)); do
    for b in "${!builds[@]}"; do
        QT_QPA_PLATFORM=offscreen "${builds[$b]}/bin/bench_soak" --gui-cpu --previews 5 \
            --folder "$work/folder" --module "${builds[$b]}/bin/libTessaly.so" 2>/dev/null |
            sed -nE 's/.*first ([0-9.]+), median of the other [0-9]+ ([0-9.]+)$/\1 \2/p' \
                >>"$work/times.$b"
    done
done

# Median and quartiles of column COLUMN of FILE.
spread() {
    cut -d' ' -f"$2" "$1" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%6.2f [%5.2f-%5.2f]", v[int((NR + 1) / 2)], v[int(NR / 4) + 1], v[int(3 * NR / 4)] }'
}

echo "load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs each; GUI thread cpu in ms, median [quartiles]"
printf '%-40s %-22s %-22s\n' "build" "first load" "later loads"
for b in "${!builds[@]}"; do
    printf '%-40s %-22s %-22s\n' "${builds[$b]}" "$(spread "$work/times.$b" 1)" "$(spread "$work/times.$b" 2)"
done
