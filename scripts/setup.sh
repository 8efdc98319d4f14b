#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzzers and the package need, when
# missing: gzip and rsvg-convert make the installed manual pages and icons; dpkg-dev (for
# dpkg-shlibdeps and dpkg-buildflags) and file make the package; lintian, man-db, groff-base,
# desktop-file-utils and python3-jsonschema check it, its pages, its desktop entry and the JSON
# output.
set -euo pipefail
packages=(cmake g++ make ninja-build pkg-config qt6-base-dev libssl-dev libgl-dev clang
          libclang-rt-14-dev ca-certificates xvfb xauth gzip librsvg2-bin dpkg-dev
          file lintian man-db groff-base desktop-file-utils python3 python3-jsonschema)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
