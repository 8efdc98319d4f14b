#!/usr/bin/env bash
# Runs every fuzz target in BUILD_DIR/bin for SECONDS each: fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
dir=$1
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$dir"/bin/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    seeds=$root/fuzz/seeds/$name
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    if "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=1048576 "$corpus" \
        >"$corpus.log" 2>&1; then
        echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs' "$corpus.log" | tail -n 1)"
    else
        echo "fuzz $name: FAILED"; tail -n 40 "$corpus.log"; status=1
    fi
    rm -rf "$corpus" "$corpus.log"
done
exit $status
