#!/usr/bin/env bash
# Sets up, builds and starts the tool. Installs and builds only what the tool and the test server's
# demo need (no tests: scripts/test.sh sets those up), and installs what running needs while it
# builds. Without a display it runs the tool under Xvfb
# just long enough to save a screenshot of its first window, prints where it is, and ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# What building needs first; what running needs is installed while the compiler works.
bash scripts/setup.sh build
mkdir -p build
bash scripts/setup.sh run >build/setup-run.log 2>&1 &
setup_run=$!
# A new build folder is configured without the tests, which need packages this set-up leaves out;
# one that scripts/test.sh set up keeps them. Either way only the two programs are built.
# A new folder also compiles each library as one unit, which halves the compiler's work, with the
# warnings test.sh fails on; test.sh keeps both settings, so what this command compiled is not
# compiled again.
testing=()
[[ -f build/CMakeCache.txt ]] || testing=(-DBUILD_TESTING=OFF -DUNITY_PROGRAMS=ON -DSTRICT_WARNINGS=ON)
BUILD_TARGETS="zttool tds_test_server_demo" bash scripts/build.sh build -DDEMO_SERVER=ON "${testing[@]}"
tool="$root/build/app/zttool"
wait "$setup_run" || {
  cat build/setup-run.log >&2
  echo "start: setting up what running the tool needs failed (above)" >&2
  exit 1
}

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$tool"
fi

mkdir -p "$root/screenshots"
shot="$root/screenshots/first-window.png"
echo "start: no display here; running the tool under Xvfb to take a screenshot of its first window."
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" & pid=$!
  sleep 3
  import -window root "$2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$tool" "$shot"
echo "start: screenshot saved to $shot"
