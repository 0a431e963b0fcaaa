#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  libqt6sql6-odbc unixodbc unixodbc-dev tdsodbc freetds-bin
  libsqlite3-dev
  libgtest-dev libgmock-dev googletest
  xvfb xauth imagemagick x11-utils xdotool
  xfonts-wqy fonts-wqy-zenhei fontconfig
)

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
