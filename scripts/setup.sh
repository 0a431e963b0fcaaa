#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  unixodbc unixodbc-dev tdsodbc freetds-bin
  libsqlite3-dev libssl-dev openssl
  libgtest-dev libgmock-dev googletest
  xvfb xauth imagemagick x11-utils xdotool
  xfonts-wqy fonts-wqy-zenhei fontconfig
  lintian desktop-file-utils appstream man-db
)

# A machine that already has everything, however it was set up, needs nothing from apt.
ready() {
  local tool
  for tool in cmake ninja c++ pkg-config clang-format odbcinst xvfb-run Xvfb import xdotool xprop fc-list qtpaths6 \
    dpkg-buildflags lintian desktop-file-validate appstreamcli man openssl; do
    command -v "$tool" >/dev/null 2>&1 || return 1
  done
  odbcinst -q -d -n FreeTDS >/dev/null 2>&1 || return 1
  fc-list | grep -qi wqy || return 1
  local plugins
  plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null) || return 1
  [[ -f $plugins/platforms/libqoffscreen.so ]] || return 1
  local probe rc=0
  probe=$(mktemp -d)
  cat >"$probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES CXX)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(GTest REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ODBC REQUIRED)
find_package(OpenSSL 3 REQUIRED)
CMAKE
  cmake -S "$probe" -B "$probe/build" -G Ninja >/dev/null 2>&1 || rc=1
  rm -rf "$probe"
  return $rc
}
if ready; then
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The FreeTDS ODBC driver must be registered under the name the tool asks for.
if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
  template=/usr/share/tdsodbc/odbcinst.ini
  if [[ -f $template ]]; then
    odbcinst -i -d -f "$template"
  else
    printf '[FreeTDS]\nDescription=FreeTDS ODBC driver\nDriver=libtdsodbc.so\nSetup=libtdsS.so\n' >/tmp/freetds-odbcinst.ini
    odbcinst -i -d -f /tmp/freetds-odbcinst.ini
  fi
fi
