# Installation and the Debian package (./run.sh package; cpack -G DEB in the build folder):
# the show in <prefix>/games, its Data.rar in MEADOW_DATA_DIR, the tools in <prefix>/bin,
# a desktop entry, an icon cut from one of the show's own frames, manual pages, the
# changelog and the copyright file. Dependencies come from the binaries (dpkg-shlibdeps),
# plus what the show loads at run time without linking it.
set(packageDir ${CMAKE_BINARY_DIR}/package)
set(MEADOW_VERSION ${PROJECT_VERSION})

install(TARGETS meadow RUNTIME DESTINATION games)
install(TARGETS meadow-xm meadow-extract meadow-pack RUNTIME DESTINATION bin)
install(FILES ${CMAKE_BINARY_DIR}/Data.rar DESTINATION share/games/meadow)
configure_file(Packaging/meadow.desktop ${packageDir}/meadow.desktop @ONLY)
install(FILES ${packageDir}/meadow.desktop DESTINATION share/applications)

# The icon: the show at 36 s (the tree in leaf under its cloud), cut square between the
# letterbox bands. Made only for packaging (it runs the show offscreen once).
find_program(MEADOW_FFMPEG ffmpeg)
set(iconSizes 48 128)
set(iconFiles)
set(iconCommands)
foreach(size IN LISTS iconSizes)
  list(APPEND iconFiles ${packageDir}/icons/${size}/meadow.png)
  list(APPEND iconCommands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packageDir}/icons/${size}
    COMMAND ${MEADOW_FFMPEG} -loglevel error -y -i ${packageDir}/iconFrame/frame_00036.png
            -vf crop=466:466:167:67,scale=${size}:${size}:flags=lanczos ${packageDir}/icons/${size}/meadow.png)
  install(FILES ${packageDir}/icons/${size}/meadow.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${iconFiles}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${packageDir}/iconFrame
  COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
          $<TARGET_FILE:meadow> --capture ${packageDir}/iconFrame --fps 1 --from 36 --to 36
  ${iconCommands}
  DEPENDS meadow ${CMAKE_BINARY_DIR}/Data.rar
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Cutting the icon from the show's frame at 36 s"
  VERBATIM)

# Manual pages (section 6 for the show, 1 for the tools), the changelog and the
# copyright file, with the version and data folder filled in; gzip -n keeps them
# byte-identical between builds.
set(docFiles)
foreach(page meadow.6 meadow-xm.1 meadow-extract.1 meadow-pack.1 changelog)
  configure_file(Packaging/${page} ${packageDir}/${page} @ONLY)
  add_custom_command(OUTPUT ${packageDir}/${page}.gz
    COMMAND gzip -9nkf ${packageDir}/${page}
    DEPENDS ${packageDir}/${page}
    VERBATIM)
  list(APPEND docFiles ${packageDir}/${page}.gz)
endforeach()
install(FILES ${packageDir}/meadow.6.gz DESTINATION share/man/man6)
install(FILES ${packageDir}/meadow-xm.1.gz ${packageDir}/meadow-extract.1.gz ${packageDir}/meadow-pack.1.gz
        DESTINATION share/man/man1)
install(FILES ${packageDir}/changelog.gz Packaging/copyright DESTINATION share/doc/meadow)

add_custom_target(package_files DEPENDS ${iconFiles} ${docFiles} data_archive)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME meadow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "meadow developers <meadow@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D demo of a tree's life in 76 seconds")
set(CPACK_PACKAGE_DESCRIPTION "meadow is a self-running real-time 3D demo: a seed of corn under a rain cloud,
rain, a tree that grows, a falling leaf, fire, smoke, rain again and a heap of
ashes, with cartoon-outlined meshes, particles, outline-font credits and
tracker music played by its own XM replayer.
.
The package also holds the tools the demo's data is made and checked with:
meadow-xm (XM modules), meadow-extract and meadow-pack (RAR 2.x archives).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, not linked: the outline font (fontconfig finds Liberation Sans for
# "Arial"), GLX and Mesa's GL driver for SDL's window, and EGL for its offscreen driver.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, libgl1, libgl1-mesa-dri, libegl1, libegl-mesa0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
