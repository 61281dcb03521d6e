#!/usr/bin/env bash
# Builds the libraries the web program links (SDL2, libogg, libvorbis, FreeType, and GLU's
# tessellator) as static WebAssembly libraries into <work-dir>/prefix, with Debian's
# emscripten package and from Debian's own source packages. Emscripten's own "ports"
# (-sUSE_SDL=2 and the like) would download their sources at build time instead.
#
#   Tools/Web/build-deps.sh <work-dir>      e.g. ~/.cache/meadow/web-deps/<key>
#
# Then: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DMEADOW_WEB_DEPS=<work-dir>/prefix ...
#
# The sources come from Debian's mirror through Tools/buildFromDebianSource.sh.
set -euo pipefail

if [[ $# -ne 1 || -z $1 ]]; then
  echo "usage: $0 <work-dir>" >&2
  exit 2
fi

repoDir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$1"
workDir=$(cd "$1" && pwd)
source "$repoDir/Tools/buildFromDebianSource.sh"
setUpWorkDir

toolchainFile=$repoDir/cmake/emscripten.cmake
prefixVariable=MEADOW_WEB_DEPS
jobs=$(nproc)
# Debian's source package names; GLU is fetched on its own (see fetchGlu).
sourcePackages=(libogg libvorbis freetype libsdl2)

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=""
export NODE_PATH=/usr/share/nodejs

# The mirror has served libglu's upstream tarball but not its Debian diff; the library's
# tessellator needs none of Debian's changes, so the tarball alone is enough.
fetchGlu() {
  rm -rf "${srcDir:?}/libglu"
  mkdir -p "$srcDir/libglu"
  (cd "$srcDir/libglu" && privateApt apt-get --only-source --tar-only source libglu)
  (cd "$srcDir/libglu" && tar xf ./*.orig.tar.*)
}

fetchAll() {
  fetchSources
  fetchGlu
}

# Outlines only: no compressed fonts, PNG glyphs or shaping.
buildFreetype() {
  cmakeBuild freetype "$(sourceTree freetype)" \
    -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

# Without threads: the page runs on the browser's main thread alone (see the README), and
# SDL's Emscripten audio calls back from that thread.
buildSdl2() {
  cmakeBuild sdl2 "$(sourceTree libsdl2)" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF
}

# Only the tessellator (the outline font's glyphs go through it), compiled straight from the
# library's sources; Emscripten's own GL/glu.h declares it.
buildGlu() {
  local source build=$workDir/build/glu
  source=$(find "$srcDir/libglu" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  rm -rf "$build"
  mkdir -p "$build"
  local file objects=()
  # priorityq.c includes priorityq-heap.c itself.
  for file in "$source"/src/libtess/*.c; do
    [[ $file == */priorityq-heap.c ]] && continue
    emcc -O2 -DNDEBUG -I"$source/include" -I"$source/src/include" -c "$file" \
      -o "$build/$(basename "${file%.c}").o"
    objects+=("$build/$(basename "${file%.c}").o")
  done
  mkdir -p "$prefix/lib"
  rm -f "$prefix/lib/libGLU.a"
  emar rcs "$prefix/lib/libGLU.a" "${objects[@]}"
}

steps=(fetch libogg libvorbis freetype sdl2 glu)
declare -A stepCommand=(
  [fetch]=fetchAll [libogg]=buildLibogg [libvorbis]=buildLibvorbis
  [freetype]=buildFreetype [sdl2]=buildSdl2 [glu]=buildGlu
)
runSteps
echo "==> static WebAssembly libraries ready in $prefix"
