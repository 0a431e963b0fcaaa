#!/usr/bin/env bash
# Builds the Debian package of the tool in build-package/ and prints its path. Only the executable is
# built; the package installs the executable, the desktop entry and the icon.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-package"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
cmake --build "$dir" --target zttool
rm -f "$dir"/zttool_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/zttool_*.deb
