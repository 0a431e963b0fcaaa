#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs the whole test suite: once plain, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or sanitizer report fails the run.
# Compiles through ccache when the machine has it (scripts/ccache-env.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh test
bash scripts/check-format.sh
jobs=$(nproc)

# The folder scripts/start.sh configured without the tests gets them here. This build is strict: any
# warning fails it (cmake/CompileSettings.cmake).
bash scripts/build.sh build -DBUILD_TESTING=ON -DSTRICT_WARNINGS=ON
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

# The libraries and programs compile here as one unit each, as scripts/start.sh builds them, so that
# the suite runs against that build too.
bash scripts/build.sh build-asan -DSANITIZE=ON -DBUILD_TESTING=ON -DUNITY_PROGRAMS=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600)
