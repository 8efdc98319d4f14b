#!/usr/bin/env bash
# Builds the Debian package into out/: package.sh [BUILD_DIR]
# A build of its own with Debian's compiler and linker flags (hardening included); only the
# programs, the module and the installed data are built, not the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-package}
jobs=${TESSALY_JOBS:-$(nproc)}
"$root/scripts/setup.sh"
# Every time in the package (file times, archive headers) is the last commit's, so one commit
# gives one package byte for byte; outside a checkout, the changelog's last entry stands in.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
        dpkg-parsechangelog -l "$root/dist/changelog" -STimestamp)
fi
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target zorvane-preview tessaly-inspect tessaly-make-samples \
    Tessaly tessaly_dist
mkdir -p "$root/out"
# A umask that lets groups write would leak into the package's file modes.
(umask 022 && cd "$dir" && cpack -G DEB -B "$root/out" >/dev/null)
rm -rf "$root/out/_CPack_Packages"
deb=$(ls -t "$root"/out/tessaly_*.deb | head -n 1)
echo "$deb"
