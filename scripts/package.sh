#!/usr/bin/env bash
# Builds the Debian package of the tool in build-package/ and prints its path. Only the executable and
# its documentation are built, with Debian's hardening flags (all of them: fortified functions,
# stack protection, read-only relocations bound at start); the package installs the executable, the
# desktop entry, AppStream metadata, icons, manual page, change log and copyright file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-package"
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Without the tests, the packages only they need are not looked for: configuring fails if one is.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@" >/dev/null
cmake --build "$dir" --target zttool zttool_docs
rm -f "$dir"/zttool_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/zttool_*.deb
