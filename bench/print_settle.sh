#!/bin/bash
# Runs N zorvane-preview --print at once on a protected container with the right password,
# ROUNDS times, and counts the runs whose printed page is not the opened container (a page
# printed before the import's outcome, or a failed run).
# usage: bench/print_settle.sh BUILD_DIR CONTAINER.p12 PASSWORD "EXPECTED SCREEN TEXT" [N] [ROUNDS]
set -u
build=$1 container=$2 password=$3 expected=$4 runs=${5:-48} rounds=${6:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < runs; i++)); do
        env -u DISPLAY -u WAYLAND_DISPLAY "$build/bin/zorvane-preview" --print \
            --password "$password" "$container" >"$out/$i.txt" 2>&1 &
    done
    wait
    for ((i = 0; i < runs; i++)); do
        if ! sed -n '/^Screen:$/,$p' "$out/$i.txt" | grep -qF -- "$expected" ||
            grep -qF 'Opening container' "$out/$i.txt"; then
            failures=$((failures + 1))
        fi
    done
done
echo "runs $((runs * rounds)) failures $failures"
