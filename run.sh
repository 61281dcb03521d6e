#!/usr/bin/env bash
# meadow's one entry point for people and CI.
#   ./run.sh [-fullscreen]   install what is missing, build (Release), build Data.rar, play the demo
#   ./run.sh test            the same set-up, then every test: Release, the Debian package in a
#                            fresh bookworm root, sanitizers, short fuzz runs, and the Windows
#                            program under Wine
#   ./run.sh package         build the Debian package build/meadow_<version>_amd64.deb and
#                            check it with lintian
#   ./run.sh windows         cross-build the Windows program: build-windows/meadow/ holds
#                            meadow.exe and Data.rar, zipped as
#                            build-windows/meadow-<version>-windows.zip
#   ./run.sh web [serve [PORT]]  build the web site into build-web/site/ (and serve it on
#                            127.0.0.1), and build-web/meadow.html, the whole show in one
#                            file that runs when opened from disk
#   ./run.sh --print-packages play|test|package|windows|web
#                            the Debian packages a command needs, one per line; installs nothing
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
mode=play
commands="play test package windows web"

# The sections of debian-packages.txt a command needs: every command builds and plays.
sections_for() {
  case $1 in
    play) echo play ;;
    test) echo "$commands" ;;
    *) echo "play $1" ;;
  esac
}

packages_for() {  # command
  awk -v wanted=" $(sections_for "$1") " '
    /^[[:space:]]*(#|$)/ { next }
    /^\[/ { section = $0; gsub(/[][[:space:]]/, "", section); next }
    index(wanted, " " section " ") { print $1 }
  ' "$root/debian-packages.txt" | awk '!seen[$0]++'
}

case "${1:-}" in
  test | package | windows | web) mode=$1; shift ;;
  --print-packages)
    if [ $# -ne 2 ] || [[ " $commands " != *" $2 "* ]]; then
      echo "usage: ./run.sh --print-packages play|test|package|windows|web" >&2
      exit 2
    fi
    packages_for "$2"
    exit 0 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

ensure_packages() {  # command
  local p missing=()
  for p in $(packages_for "$1"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    local command=./run.sh
    [ "$1" = play ] || command+=" $1"
    echo "$command needs these Debian packages; as root, run:"
    echo "  $line"
    exit 1
  fi
  say "installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}"
}

configure_and_build() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
}

# The one version, from CMake's project(VERSION) as the configured build/ holds it.
project_version() { sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$root/build/CMakeCache.txt"; }

# The Debian package from the configured build/: icon, manual pages and the rest made by
# the package_files target, dependencies computed by dpkg-shlibdeps through CPack.
build_package() {
  say "the Debian package (build/meadow_$(project_version)_amd64.deb)"
  cmake --build "$root/build" -j "$jobs" --target package_files
  rm -f "$root"/build/meadow_*.deb
  (cd "$root/build" && cpack -G DEB >/dev/null)
  say "lintian"
  lintian --fail-on error "$root/build/meadow_$(project_version)_amd64.deb"
}

# The Windows program: its libraries come from Debian's source packages, cross-built once
# into build-windows/deps; Data.rar comes from the native tools. Extra arguments go to the
# cross build's cmake.
build_windows() {
  say "Data.rar from the native tools (build/)"
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j "$jobs" --target data_archive
  say "Windows libraries from Debian's source packages (build-windows/deps/)"
  Tools/Windows/build-deps.sh build-windows/deps
  say "cross-building meadow.exe (build-windows/program/)"
  configure_and_build build-windows/program -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DMEADOW_WINDOWS_DEPS="$root/build-windows/deps/prefix" "$@"
  local folder=build-windows/meadow
  rm -rf "$folder"
  mkdir -p "$folder"
  cp build-windows/program/meadow.exe build/Data.rar "$folder/"
  cp Tools/Windows/README.txt "$folder/"
  local zip=build-windows/meadow-$(project_version)-windows.zip
  rm -f "$zip"
  (cd build-windows && zip -qr "../$zip" meadow)
}

# The web site: the page's program built with emscripten against libraries from Debian's
# source packages (cached by the deps scripts' contents and the emscripten version), and
# Data.rar from the native tools.
build_web() {
  say "Data.rar from the native tools (build/)"
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j "$jobs" --target data_archive
  local key deps site=build-web/site
  key=$(cat Tools/Web/build-deps.sh Tools/buildFromDebianSource.sh <(emcc --version 2>/dev/null) |
        sha256sum | cut -c1-16)
  deps=${MEADOW_CACHE:-$HOME/.cache/meadow}/web-deps/$key
  say "web libraries from Debian's source packages ($deps)"
  Tools/Web/build-deps.sh "$deps"
  say "the page's program (build-web/program/)"
  NODE_PATH=/usr/share/nodejs configure_and_build build-web/program \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/emscripten.cmake" -DMEADOW_WEB_DEPS="$deps/prefix"
  rm -rf "$site"
  mkdir -p "$site"
  cp Tools/Web/index.html build-web/program/meadow.js build-web/program/meadow.wasm build/Data.rar "$site/"
  # The captions' face, the one the Linux build finds through fontconfig, and its licence.
  cp /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf "$site/"
  cp /usr/share/doc/fonts-liberation/copyright "$site/LiberationSans-LICENSE.txt"
  say "the one-file page for opening from disk (build-web/meadow.html)"
  python3 Tools/Web/oneFile.py "$site" build-web/meadow.html
}

have_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

ensure_packages "$mode"

if [ "$mode" = test ]; then
  say "Release build and tests (build/)"
  configure_and_build build -DMEADOW_BUILD_TESTS=ON
  (cd build && ctest --output-on-failure -j "$jobs" -LE fuzz)
  say "the picture against the music, played in real time (Tests/Sync/syncCheck.py)"
  # Loose bounds: the machine may be busy, and a short span says little about drift.
  Tests/Sync/syncCheck.py build --from 0 --to 15 --max-mean 120 --max-spread 200 --max-drift 1500
  say "the sound device removed while the show plays"
  Tests/Sync/syncCheck.py build --unplug-at 5

  build_package
  say "the package installed and run in a fresh Debian bookworm root"
  Tests/Package/installInBookworm.sh "build/meadow_$(project_version)_amd64.deb"

  say "sanitizer build and tests (build-asan/: address, undefined)"
  configure_and_build build-asan -DMEADOW_SANITIZE=ON -DMEADOW_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$root/Tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure -j "$jobs" -LE fuzz)

  say "short fuzz runs (build-fuzz/: clang libFuzzer)"
  CC=clang CXX=clang++ configure_and_build build-fuzz -DMEADOW_FUZZ=ON -DMEADOW_BUILD_TESTS=OFF \
    -DMEADOW_BUILD_BENCH=OFF
  (cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)

  say "the Windows program under Wine (build-windows/)"
  build_windows -DMEADOW_BUILD_TESTS=ON
  Tests/Windows/underWine.sh build-windows/meadow build build-windows/program

  say "the web site in headless Chromium (build-web/)"
  build_web
  python3 Tests/Web/webTests.py build-web/site build
  exit 0
fi

if [ "$mode" = web ]; then
  if [ "${1:-}" = serve ]; then
    [ -f build-web/site/index.html ] || build_web
    exec python3 Tools/Web/serve.py build-web/site "${2:-8000}"
  fi
  build_web
  echo "the site is in $root/build-web/site/; ./run.sh web serve [PORT] shows it on 127.0.0.1"
  echo "the one-file page, which runs from disk, is $root/build-web/meadow.html"
  exit 0
fi

if [ "$mode" = windows ]; then
  build_windows -DMEADOW_BUILD_TESTS=OFF
  echo "the Windows program is in $root/build-windows/meadow/ (meadow.exe and Data.rar),"
  echo "zipped as $root/build-windows/meadow-$(project_version)-windows.zip"
  exit 0
fi

if [ "$mode" = package ]; then
  say "building (build/)"
  configure_and_build build -DMEADOW_BUILD_TESTS=OFF
  build_package
  echo "the package is $root/build/meadow_$(project_version)_amd64.deb"
  echo "install it with: apt-get install ./build/meadow_$(project_version)_amd64.deb"
  exit 0
fi

say "building (build/)"
configure_and_build build -DMEADOW_BUILD_TESTS=OFF
if have_display; then
  say "playing the show (Escape ends it)"
  cd build && exec ./meadow "$@"
fi
say "no display: capturing the whole show to build/meadow.mp4"
(cd build && ./meadow --video meadow.mp4 "$@")
echo "the show is in $root/build/meadow.mp4"
