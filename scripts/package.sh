#!/usr/bin/env bash
# Builds the Debian package of the tool and prints its path: package.sh [extra cmake arguments...],
# in build-package/ (or the folder PACKAGE_DIR names). Sets up what it needs first (as root on a
# machine that lacks it). Only the executable and its documentation are built, with Debian's
# flags and nothing else: dpkg-buildflags with all hardening (fortified functions, stack
# protection, read-only relocations bound at start), and no build type's optimisation after them.
# The package installs the executable, the desktop entry, AppStream metadata, icons, manual page,
# change log and copyright file. It is reproducible: every file in it is dated at the source's
# moment, the date of the package's change log (SOURCE_DATE_EPOCH), so two builds of one commit are
# byte for byte the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${PACKAGE_DIR:-$root/build-package}
cd "$root"
bash scripts/setup.sh package >&2
source "$root/scripts/ccache-env.sh"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Without the tests, the packages only they need are not looked for.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DINSTALLED_COPY=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${ccache_launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@" >/dev/null
cmake --build "$dir" --target zttool zttool_docs >&2
SOURCE_DATE_EPOCH=$(cat "$dir/source-date-epoch")
export SOURCE_DATE_EPOCH
rm -f "$dir"/zttool_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/zttool_*.deb
