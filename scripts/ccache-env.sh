# Sourced by the build scripts: when ccache is installed, CMake compiles through it
# (CMAKE_CXX_COMPILER_LAUNCHER, read from the environment when a build folder is first configured),
# and the cache is shared by every clone of the project on the machine. ccache rewrites paths under
# CCACHE_BASEDIR (the clone's folder) to relative ones, and CCACHE_NOHASHDIR keeps the folder the
# compiler runs in out of the hash, so a build in another clone reuses the objects of this one.
# ZT_NO_CCACHE=1 turns it off.
if [[ -z ${ZT_NO_CCACHE:-} ]] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
