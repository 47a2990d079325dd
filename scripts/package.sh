#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of korvast and checks it:
#
#     scripts/package.sh [BUILD_DIR]      # BUILD_DIR defaults to build-package
#
# Installs what building and checking need (scripts/setup.sh), configures
# BUILD_DIR without the tests, with Debian's build flags and all their
# hardening (stack protector, fortified calls, read-only relocations bound at
# start) and with Debian's folders for games (the launcher in /usr/games, the
# data in /usr/share/games/korvast), packs
# BUILD_DIR/korvast_<version>_<arch>.deb with CPack, its dependencies found
# by dpkg-shlibdeps, then checks the package with lintian and its metainfo
# file, with the menu entry beside it, with appstreamcli. Fails on any lintian error and on any appstreamcli
# error or warning, pedantic ones included; prints lintian's other findings,
# pedantic ones included.
# Every file carries the last commit's time, so the same sources pack into
# the same bytes. The package's path is the last line of standard output.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-package}")
cd "$root"
source scripts/setup.sh
korvast_install "${KORVAST_RUN_PACKAGES[@]}" "${KORVAST_PACKAGE_PACKAGES[@]}"

# Debian's flags for C and C++; CMake takes the preprocessor's with them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { echo "$(dpkg-buildflags --get "$1") $(dpkg-buildflags --get CPPFLAGS)"; }
mkdir -p "$build"
korvast_build "$build" -DKORVAST_BUILD_TESTS=OFF -DCMAKE_INSTALL_BINDIR=games -DKORVAST_DATA_DIR=share/games/korvast \
  -DCMAKE_C_FLAGS="$(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null

SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
rm -f "$build"/korvast_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
packages=("$build"/korvast_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { echo "package.sh: CPack made no package" >&2; exit 1; }
deb=${packages[0]}

echo "lintian:"
lintian --fail-on error --display-info --pedantic "$deb"
echo "appstreamcli:"
# The metainfo file as the package installs it, beside the menu entry it launches.
rm -rf "$build/package-tree"
dpkg-deb -x "$deb" "$build/package-tree"
appstreamcli validate-tree --pedantic --no-net "$build/package-tree"

echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "$deb"
