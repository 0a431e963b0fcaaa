#!/usr/bin/env bash
# Installs the Debian packages one task needs, and no more: setup.sh [build|run|package|test].
#   build    building the tool and the test server's demo (scripts/start.sh)
#   run      running them, with or without a display, and the driver's registration
#            (scripts/start.sh, while it builds)
#   package  building the Debian package (scripts/package.sh)
#   test     all of the above and what the tests and the package checks need (scripts/test.sh,
#            scripts/check-package.sh); the default
# Safe to run again: a machine that already has everything, however it was set up, needs nothing
# from apt.
set -euo pipefail
shopt -s extglob
task=${1:-test}

compile=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools unixodbc-dev libssl-dev)
build=("${compile[@]}" libsqlite3-dev)
run=(qt6-qpa-plugins tdsodbc odbcinst fonts-wqy-zenhei xfonts-wqy fontconfig xvfb xauth imagemagick)
package=("${compile[@]}" dpkg-dev file)
test=("${build[@]}" "${run[@]}" "${package[@]}" build-essential ccache clang-format unixodbc freetds-bin
  openssl libgtest-dev libgmock-dev googletest x11-utils xdotool lintian desktop-file-utils appstream man-db)

# The commands and CMake packages each task uses.
tools_build=(cmake ninja c++ pkg-config qtpaths6)
tools_run=(odbcinst xvfb-run Xvfb import fc-list qtpaths6)
tools_package=(dpkg-buildflags dpkg-shlibdeps file)
tools_test=(ccache clang-format xdotool xprop lintian desktop-file-validate appstreamcli man openssl)
cmake_build='find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
find_package(ODBC REQUIRED)
find_package(OpenSSL 3 REQUIRED)'
cmake_run='find_package(SQLite3 REQUIRED)'
cmake_test='find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
find_package(GTest REQUIRED)'

case $task in
build)
  packages=("${build[@]}")
  tools=("${tools_build[@]}")
  probe_lines="$cmake_build"$'\n'"$cmake_run"
  ;;
run)
  packages=("${run[@]}")
  tools=("${tools_run[@]}")
  # With a display the tool starts on it; Xvfb and the screenshot are for a machine without one.
  if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    packages=("${packages[@]/@(xvfb|xauth|imagemagick)/}")
    tools=("${tools[@]/@(xvfb-run|Xvfb|import)/}")
  fi
  probe_lines=
  ;;
package)
  packages=("${package[@]}")
  tools=("${tools_build[@]}" "${tools_package[@]}")
  probe_lines="$cmake_build"
  ;;
test)
  packages=("${test[@]}")
  tools=("${tools_build[@]}" "${tools_run[@]}" "${tools_package[@]}" "${tools_test[@]}")
  probe_lines="$cmake_build"$'\n'"$cmake_run"$'\n'"$cmake_test"
  ;;
*)
  echo "usage: setup.sh [build|run|package|test]" >&2
  exit 2
  ;;
esac
# Running the tool needs the driver registered and a Chinese font.
needs_runtime() { [[ $task == run || $task == test ]]; }

ready() {
  local tool
  for tool in "${tools[@]}"; do
    [[ -n $tool ]] || continue
    command -v "$tool" >/dev/null 2>&1 || return 1
  done
  if needs_runtime; then
    odbcinst -q -d -n FreeTDS >/dev/null 2>&1 || return 1
    fc-list | grep -qi wqy || return 1
    local plugins
    plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null) || return 1
    [[ -f $plugins/platforms/libqoffscreen.so && -f $plugins/platforms/libqxcb.so ]] || return 1
  fi
  [[ -n $probe_lines ]] || return 0
  local probe rc=0
  probe=$(mktemp -d)
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES CXX)\n%s\n' "$probe_lines" \
    >"$probe/CMakeLists.txt"
  cmake -S "$probe" -B "$probe/build" -G Ninja >/dev/null 2>&1 || rc=1
  rm -rf "$probe"
  return $rc
}
if ready; then
  exit 0
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sed '/^$/d' | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  # Package lists missing (a fresh container) or out of date (a download fails) are fetched first.
  # dpkg unpacks without syncing every file, which is most of its time on a fresh machine; a crash in
  # the middle means running this again with apt-get install --reinstall for the packages named above.
  install() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
  }
  if ! install; then
    apt-get update
    install
  fi
fi

# The FreeTDS ODBC driver must be registered under the name the tool asks for.
if needs_runtime && ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
  template=/usr/share/tdsodbc/odbcinst.ini
  if [[ -f $template ]]; then
    odbcinst -i -d -f "$template"
  else
    printf '[FreeTDS]\nDescription=FreeTDS ODBC driver\nDriver=libtdsodbc.so\nSetup=libtdsS.so\n' >/tmp/freetds-odbcinst.ini
    odbcinst -i -d -f /tmp/freetds-odbcinst.ini
  fi
fi
