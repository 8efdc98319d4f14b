#!/bin/sh
# A folder scan of many files, measured as a whole process: builds a tree of certificates,
# containers, keys and junk (with a link loop, a second way into a folder, a FIFO and a link to
# nothing), runs `tessaly-inspect --recursive --json --expiring 30` over it, prints the wall
# time and peak resident memory, and checks every line against the file's own report.
#
#   bench/scan_folder.sh [BUILD_DIR] [COPIES]    (defaults: build, 1500 copies of the samples)
set -eu
build=${1:-build}
copies=${2:-1500}
inspect="$build/bin/tessaly-inspect"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

"$build/bin/tessaly-make-samples" "$work/samples" >/dev/null
tree="$work/tree"
i=0
while [ "$i" -lt "$copies" ]; do
    folder="$tree/d$((i % 40))/c$i"
    mkdir -p "$folder"
    cp "$work"/samples/* "$folder"/
    head -c $((i % 3000 + 1)) /dev/urandom >"$folder/junk.bin"
    i=$((i + 1))
done
ln -s .. "$tree/d0/loop"
ln -s ../d1 "$tree/d0/second-way"
ln -s missing "$tree/d2/dangling"
mkfifo "$tree/d3/fifo"
files=$(find "$tree" -type f | wc -l)

export SSL_CERT_FILE="$work/samples/root.pem" SSL_CERT_DIR="$work/none"
/usr/bin/time -f '%e %M' -o "$work/time" "$inspect" --recursive --json --expiring 30 "$tree" \
    >"$work/scan.jsonl" || true
read -r wall peak <<EOT
$(tail -n 1 "$work/time")
EOT
lines=$(($(wc -l <"$work/scan.jsonl") - 1))
echo "files $files, reports $lines, wall ${wall}s, peak ${peak} KiB, load $(cut -d' ' -f1 /proc/loadavg)"

# Each line against the same file inspected alone.
python3 - "$work/scan.jsonl" "$inspect" <<'PY'
import json, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
lines = open(sys.argv[1]).read().splitlines()
reports, summary = lines[:-1], json.loads(lines[-1])["scanSummary"]
def check(line):
    report = json.loads(line)
    alone = subprocess.run([sys.argv[2], "--json", report["file"]], capture_output=True).stdout
    return json.loads(alone) == report
with ThreadPoolExecutor(6) as pool:
    mismatched = [r for r, ok in zip(reports, pool.map(check, reports)) if not ok]
print(f"summary: {summary['files']} files, {summary['skippedCount']} passed over:",
      sorted({s['reason'].split(' ')[0] + ' ' + s['reason'].split(' ')[1] for s in summary['skipped']}))
print(f"per-file reports differing: {len(mismatched)} of {len(reports)}")
sys.exit(1 if mismatched or summary["files"] != len(reports) else 0)
PY
