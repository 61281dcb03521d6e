# Cross-compiling the Windows program with Debian's mingw-w64 (the POSIX thread model,
# so std::thread works) into one meadow.exe that needs only Windows' own DLLs.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DMEADOW_WINDOWS_DEPS=<prefix> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(meadowMingwTriplet x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${meadowMingwTriplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${meadowMingwTriplet}-g++-posix)
set(CMAKE_RC_COMPILER ${meadowMingwTriplet}-windres)
set(CMAKE_AR ${meadowMingwTriplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${meadowMingwTriplet}-gcc-ranlib-posix CACHE FILEPATH "")

# The cross-built libraries (libogg, libvorbis, zlib, libpng) live in one prefix inside
# the build folder; search there and in the compiler's own sysroot, never on the host.
set(MEADOW_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${meadowMingwTriplet} ${MEADOW_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(MEADOW_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${MEADOW_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Static C and C++ runtimes and winpthreads: nothing to ship beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Tests run under Wine where it is installed (ctest then starts "wine <test>.exe").
find_program(MEADOW_WINE wine)
if(MEADOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MEADOW_WINE})
endif()
