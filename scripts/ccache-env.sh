# Sourced by the build scripts, which pass "${ccache_launcher[@]}" to CMake: when ccache is installed,
# the compiler runs through it, and its cache is shared by every clone of the project on the machine.
# ccache rewrites paths under CCACHE_BASEDIR (the clone's folder) to relative ones, and
# CCACHE_NOHASHDIR keeps the folder the compiler runs in out of the hash, so a build in another clone
# (CI's) reuses what a developer's own build compiled. ZT_NO_CCACHE=1 compiles without it.
if [[ -z ${ZT_NO_CCACHE:-} ]] && command -v ccache >/dev/null 2>&1; then
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
else
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
