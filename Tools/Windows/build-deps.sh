#!/usr/bin/env bash
# Cross-builds the libraries meadow.exe links (zlib, libpng, libogg, libvorbis) and the
# test framework of the Windows test programs (GoogleTest, GoogleMock) as static
# x86_64-w64-mingw32 libraries into <work-dir>/prefix, from Debian's own source packages.
#
#   Tools/Windows/build-deps.sh <work-dir>          e.g. build-windows/deps
#
# Then: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#             -DMEADOW_WINDOWS_DEPS=<work-dir>/prefix ...
# (add -DCMAKE_CROSSCOMPILING_EMULATOR=wine to let ctest run the test programs under wine).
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

triplet=x86_64-w64-mingw32
toolchainFile=$repoDir/cmake/mingw-w64-x86_64.cmake
prefixVariable=MEADOW_WINDOWS_DEPS
jobs=$(nproc)
# Debian's source package names.
sourcePackages=(zlib libpng1.6 libogg libvorbis googletest)

# Never let a host library or .pc file leak into the cross build.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=""

# zlib's own configure: Debian's repacked tarball drops win32/, and its CMake build always
# adds the DLL. CHOST makes configure take the MinGW branch and the cross binutils.
buildZlib() {
  local source build=$workDir/build/zlib
  source=$(sourceTree zlib)
  rm -rf "$build"
  mkdir -p "$build"
  cd "$build"
  CHOST=$triplet CC=$triplet-gcc-posix CFLAGS="-O2" "$source/configure" --static --prefix="$prefix"
  make -j "$jobs" libz.a
  make install
}

buildLibpng() {
  cmakeBuild libpng "$(sourceTree libpng1.6)" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
  # libpng-config is a host shell script for Unix builds; pkg-config covers the cross build.
  rm -rf "${prefix:?}/bin"
}

# GoogleTest and GoogleMock with their CMake package (lib/cmake/GTest), which
# find_package(GTest) reads in config mode: GTest::gtest, gtest_main, gmock, gmock_main.
# On MinGW gtest's CMake never takes pthreads, whatever the compiler offers: its locks and
# thread-locals are the Win32 ones, still thread-safe, and Debian's packaging exports the
# matching GTEST_HAS_PTHREAD=0 to every user so library and tests agree on the layout.
buildGoogletest() {
  cmakeBuild googletest "$(sourceTree googletest)" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF -Dgmock_build_tests=OFF
}

# Steps in dependency order (libpng links the zlib built here, libvorbis the libogg).
steps=(fetch zlib libpng libogg libvorbis googletest)
declare -A stepCommand=(
  [fetch]=fetchSources [zlib]=buildZlib [libpng]=buildLibpng
  [libogg]=buildLibogg [libvorbis]=buildLibvorbis [googletest]=buildGoogletest
)
runSteps
echo "==> static x86_64-w64-mingw32 libraries ready in $prefix"
