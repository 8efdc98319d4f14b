#!/usr/bin/env bash
# Runs the programs of an installed tree the way a user would, from outside the build tree:
# check_installed.sh PREFIX [PLUGIN_DIR_RELATIVE_TO_PREFIX]
# zorvane-preview must find the module of this tree with no option and tessaly-inspect must
# read a sample; a copy of the tree moved elsewhere must work the same.
set -euo pipefail
prefix=$1
plugin_rel=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# No display, no extra plugin folders, no Qt platform chosen: what a plain shell has.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM ZORVANE_PLUGIN_PATH
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

run_tree() {
    local tree=$1 label=$2
    local samples=$work/samples-$label
    "$tree/bin/tessaly-make-samples" "$samples" >/dev/null || fail "$label: tessaly-make-samples"
    export SSL_CERT_FILE=$samples/root.pem SSL_CERT_DIR=$work/no-such-dir

    local out
    out=$(cd "$work" && "$tree/bin/zorvane-preview" --print "$samples/chain.pem" 2>&1) ||
        fail "$label: zorvane-preview --print exited $?: $out"
    grep -qx 'LoadState 1' <<<"$out" || fail "$label: no LoadState 1 in: $out"
    grep -q 'Sample Leaf' <<<"$out" || fail "$label: the viewer does not show the leaf: $out"

    out=$(cd "$work" && "$tree/bin/tessaly-inspect" --json "$samples/bundle.p7b") ||
        fail "$label: tessaly-inspect --json exited $?"
    grep -q '"sourceKind": "Pkcs7"' <<<"$out" || fail "$label: not read as PKCS#7: $out"
    grep -q '"trustStatus": "TrustedRoot"' <<<"$out" || fail "$label: no trusted chain: $out"
    # Standard input is read like a file.
    out=$("$tree/bin/tessaly-inspect" --json - <"$samples/leaf.der") ||
        fail "$label: tessaly-inspect - exited $?"
    grep -q '"sourceKind": "Der"' <<<"$out" || fail "$label: standard input not read: $out"
    "$tree/bin/zorvane-preview" --version | grep -qx 'zorvane-preview [0-9.]*' ||
        fail "$label: zorvane-preview --version"
    echo "ok: $label"
}

run_tree "$prefix" installed

# A relocated prefix: the host finds the module relative to itself, not where it was built.
moved=$work/elsewhere/prefix
mkdir -p "$(dirname "$moved")"
cp -a "$prefix" "$moved"
run_tree "$moved" moved

if [ -n "$plugin_rel" ]; then
    # Without the tree's module the host finds none (so it was that one it used) ...
    mkdir -p "$work/plugins"
    mv "$moved/$plugin_rel"/* "$work/plugins/"
    if out=$("$moved/bin/zorvane-preview" --print "$work/samples-moved/chain.pem" 2>&1); then
        fail "moved without module: still loaded: $out"
    fi
    grep -q 'no preview plugin' <<<"$out" || fail "moved without module: $out"
    # ... until the plugin-path variable names the folder it went to ...
    ZORVANE_PLUGIN_PATH=/nonexistent:$work/plugins \
        "$moved/bin/zorvane-preview" --print "$work/samples-moved/chain.pem" >/dev/null 2>&1 ||
        fail "ZORVANE_PLUGIN_PATH not searched"
    # ... and --plugin-dir replaces the whole search path.
    mkdir -p "$work/empty"
    if ZORVANE_PLUGIN_PATH=$work/plugins "$moved/bin/zorvane-preview" --plugin-dir "$work/empty" \
        --print "$work/samples-moved/chain.pem" >/dev/null 2>&1; then
        fail "--plugin-dir did not replace the search path"
    fi
    echo "ok: search path"
fi
