#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR with CPack, checks its metadata and ownership,
# runs lintian when installed, extracts it into a temporary root and runs the extracted
# programs: test_package.sh BUILD_DIR PLUGIN_DIR_RELATIVE_TO_PREFIX
set -euo pipefail
build=$1
plugin_rel=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done

# One time for everything in the package, as package.sh takes it from the last commit.
export SOURCE_DATE_EPOCH=1700000000
(umask 022 && cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/tessaly_*.deb)
# Made again a moment later, it is the same package byte for byte.
sleep 1
(umask 022 && cd "$build" && cpack -G DEB -B "$work/again" >/dev/null)
cmp "$deb" "$work"/again/tessaly_*.deb || fail "two packages of one build differ"
[ "$(dpkg-deb -f "$deb" Package)" = tessaly ] || fail "package name"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not the project's $version"
dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || fail "maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6widgets6 libssl3; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
listing=$(dpkg-deb -c "$deb")
# Every entry is root's.
owners=$(awk '{print $2}' <<<"$listing" | sort -u)
[ "$owners" = root/root ] || fail "files not owned by root: $owners"
grep -q " ./usr/$plugin_rel/libTessaly.so$" <<<"$listing" || fail "module not in usr/$plugin_rel"

if command -v lintian >/dev/null; then
    # Errors fail the test; warnings are listed.
    report=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -n "$report" ] && echo "$report"
    if grep -q '^E:' <<<"$report"; then
        fail "lintian found errors"
    fi
    echo "ok: lintian"
else
    echo "lintian is not installed: package not checked by it"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
"$here/check_installed.sh" "$root/usr" "$plugin_rel"
