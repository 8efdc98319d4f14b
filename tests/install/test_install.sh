#!/usr/bin/env bash
# cmake --install into a temporary prefix, then the installed programs, the manual pages and
# the installed layout: test_install.sh BUILD_DIR PLUGIN_DIR_RELATIVE_TO_PREFIX
set -euo pipefail
build=$1
plugin_rel=$2
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for path in bin/zorvane-preview bin/tessaly-inspect bin/tessaly-make-samples \
    "$plugin_rel/libTessaly.so" share/applications/zorvane-preview.desktop \
    share/icons/hicolor/scalable/apps/zorvane-preview.svg \
    share/icons/hicolor/48x48/apps/zorvane-preview.png share/mime/packages/tessaly.xml \
    share/tessaly/tessaly-inspect.schema.json share/man/man1/zorvane-preview.1.gz \
    share/man/man1/tessaly-inspect.1.gz share/man/man1/tessaly-make-samples.1.gz; do
    [ -f "$prefix/$path" ] || fail "not installed: $path"
done
grep -qx 'Exec=zorvane-preview %f' "$prefix/share/applications/zorvane-preview.desktop" ||
    fail "desktop entry does not open files with zorvane-preview"

"$here/check_installed.sh" "$prefix" "$plugin_rel"

# Every manual page renders without a warning from man or groff.
if command -v man >/dev/null; then
    for page in "$prefix"/share/man/man1/*.1.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
        LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' ||
            fail "$(basename "$page") has no EXIT STATUS section"
    done
    echo "ok: manual pages"
else
    echo "man is not installed: manual pages not rendered"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate --no-hints "$prefix/share/applications/zorvane-preview.desktop" ||
        fail "desktop entry"
fi
