#!/usr/bin/env bash
# Sets up, builds and opens zorvane-preview on FILE (default: a sample chain the build makes).
# Without a display it runs offscreen, prints what the viewer shows and writes a screenshot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$("$root/scripts/build.sh" normal | tail -n 1)
file=${1:-}
if [ -z "$file" ]; then
    file=$dir/samples/chain.pem
    "$dir/bin/tessaly-make-samples" "$dir/samples" >/dev/null
fi
shift || true
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    shot=${TESSALY_SCREENSHOT:-$root/out/preview.png}
    mkdir -p "$(dirname "$shot")"
    "$dir/bin/zorvane-preview" --print --screenshot "$shot" "$@" "$file" || status=$?
    echo "Screenshot: $shot"
    exit "${status:-0}"
fi
exec "$dir/bin/zorvane-preview" "$@" "$file"
