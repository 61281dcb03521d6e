# The web build with Debian's emscripten package (3.1.6), offline: its system libraries come
# prebuilt; SDL2, libogg, libvorbis, FreeType and GLU's tessellator come from the prefix that
# Tools/Web/build-deps.sh builds from Debian's source packages (Emscripten's own "ports"
# would download them at build time).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DMEADOW_WEB_DEPS=<prefix> ...
set(meadowEmscriptenRoot /usr/share/emscripten CACHE PATH "The emscripten installation")

# Configure checks run their test programs under node; Emscripten's module would add an
# option that this node rejects, and node's own fetch cannot read the program's file: URL.
find_program(MEADOW_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${MEADOW_NODE};--no-experimental-fetch" CACHE STRING "" FORCE)
include(${meadowEmscriptenRoot}/cmake/Modules/Platform/Emscripten.cmake)

# Linking runs Emscripten's JavaScript optimizer, which needs Debian's node-acorn module.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

set(MEADOW_WEB_DEPS "" CACHE PATH "Prefix of the libraries built for the web")
if(MEADOW_WEB_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MEADOW_WEB_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${MEADOW_WEB_DEPS}/lib/pkgconfig:${MEADOW_WEB_DEPS}/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
