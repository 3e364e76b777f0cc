# Sourced by the build scripts: sets `launcher` to the CMake options that compile through ccache
# when it is installed. Paths are hashed relative to the checkout and the working folder is left
# out, so a fresh clone elsewhere (CI, scripts/test-under-load) reuses what an earlier build
# compiled instead of building four trees from nothing.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi
