# What each build installs, and the packages CPack makes of it (scripts/package drives both):
#   linux preset  the Debian package, tunnix_<version>-<release>_amd64.deb
#   win32 preset  the Windows installer and zip, each holding the 32-bit saver of this build
#                 and the 64-bit one of the win64 preset's build (TUNNIX_PACKAGE_WIN64_SCR)
# The version in every name and field comes from project(VERSION) through cmake/version.cmake.

set(TUNNIX_PACKAGE_MAINTAINER "Tunnix <dev@tunnix.example.com>" CACHE STRING
    "The packages' maintainer, as \"Name <address>\"")
set(TUNNIX_HOMEPAGE "https://tunnix.example.com/" CACHE STRING "The project's home page")
set(TUNNIX_PUBLISHER "The Tunnix makers")

set(CPACK_PACKAGE_NAME tunnix)
set(CPACK_PACKAGE_VENDOR ${TUNNIX_PUBLISHER})
set(CPACK_PACKAGE_CONTACT ${TUNNIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${TUNNIX_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${TUNNIX_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "swirling tunnel of light screen saver")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/build/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_GENERATOR "")
# Byte for byte the same packages from the same source (cmake/reproducible.cmake): one time
# for every member, the members in name order, owned by root.
set(CPACK_TUNNIX_SOURCE_DATE_EPOCH ${TUNNIX_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_environment.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_zip.cmake)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(staging_dir ${PROJECT_BINARY_DIR}/packaging)

if(TUNNIX_PLATFORM STREQUAL "win32")
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()  # the 64-bit build's file is packaged by the 32-bit build
  endif()
  set(TUNNIX_PACKAGE_WIN64_SCR ${PROJECT_SOURCE_DIR}/build/win64/tunnix.scr CACHE FILEPATH
      "The 64-bit saver the Windows installer and zip carry (the win64 preset's build)")

  configure_file(${packaging_dir}/windows/README.txt.in ${staging_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS tunnix RUNTIME DESTINATION x86)
  install(FILES ${TUNNIX_PACKAGE_WIN64_SCR} DESTINATION x64)
  # CPack strips what this build made; the 64-bit file is stripped the same way here.
  find_program(TUNNIX_WIN64_STRIP x86_64-w64-mingw32-strip REQUIRED)
  install(CODE "execute_process(COMMAND \"${TUNNIX_WIN64_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/x64/tunnix.scr\" COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES ${PROJECT_SOURCE_DIR}/assets/kelvaro.mid ${staging_dir}/README.txt DESTINATION .)

  set(CPACK_GENERATOR "NSIS;ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Tunnix)
  # Our installer script in place of CPack's stock one: CPack finds NSIS.template.in here.
  list(PREPEND CMAKE_MODULE_PATH ${packaging_dir}/windows)
  set(CPACK_TUNNIX_ICON ${PROJECT_SOURCE_DIR}/assets/tunnix.ico)
  set(CPACK_TUNNIX_VERSION_TEXT ${TUNNIX_VERSION_TEXT})
  set(CPACK_TUNNIX_HOMEPAGE ${TUNNIX_HOMEPAGE})
  set(CPACK_TUNNIX_COPYRIGHT "Copyright (C) 2026 ${TUNNIX_PUBLISHER}")
  # Each generator names its file: tunnix-<version>-setup.exe, tunnix-<version>-windows.zip.
  configure_file(${packaging_dir}/windows/cpack_options.cmake.in ${staging_dir}/cpack_options.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${staging_dir}/cpack_options.cmake)
  include(CPack)
  return()
endif()

# The Debian package.
include(GNUInstallDirs)
set(TUNNIX_DEBIAN_RELEASE 1)
set(TUNNIX_DEBIAN_VERSION ${TUNNIX_VERSION}-${TUNNIX_DEBIAN_RELEASE})

install(TARGETS tunnix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Qt layer, which the program loads for the setup dialog, and the music player, loaded when
# the tune plays (platform/posix/private_module.h).
install(TARGETS tunnix-qt tunnix-music LIBRARY DESTINATION ${TUNNIX_PRIVATE_MODULE_SUBDIR})
# The compilers' names and versions (.comment) are no use in the installed program and
# modules; the build tree's keep them with their symbols and debug information.
foreach(installed ${CMAKE_INSTALL_BINDIR}/tunnix ${TUNNIX_PRIVATE_MODULE_SUBDIR}/tunnix-qt.so ${TUNNIX_PRIVATE_MODULE_SUBDIR}/tunnix-music.so)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\" COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# The XScreenSaver module is the program itself, linked where the daemon looks for modules.
file(MAKE_DIRECTORY ${staging_dir}/module)
file(CREATE_LINK ../../bin/tunnix ${staging_dir}/module/tunnix SYMBOLIC)
install(FILES ${staging_dir}/module/tunnix DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
install(FILES ${staging_dir}/tunnix.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

install(FILES ${packaging_dir}/linux/tunnix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(TUNNIX_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_files)
foreach(size IN LISTS TUNNIX_ICON_SIZES)
  set(png ${staging_dir}/icons/${size}x${size}/apps/tunnix.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staging_dir}/icons/${size}x${size}/apps
    COMMAND make_icon_png ${size} ${png}
    DEPENDS make_icon_png
    COMMENT "Icon at ${size}x${size}")
  list(APPEND icon_files ${png})
endforeach()
install(DIRECTORY ${staging_dir}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# Debian wants its manual page and changelog compressed with gzip -9, without a time stamp.
include(${packaging_dir}/linux/generated.cmake)  # tunnix.1, tunnix.xml
configure_file(${packaging_dir}/debian/changelog.in ${staging_dir}/changelog.Debian @ONLY)
configure_file(${packaging_dir}/debian/copyright ${staging_dir}/copyright @ONLY)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
foreach(doc tunnix.1 changelog.Debian)
  add_custom_command(OUTPUT ${staging_dir}/${doc}.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k ${staging_dir}/${doc}
    DEPENDS ${staging_dir}/${doc}
    COMMENT "Compressing ${doc}")
endforeach()
add_custom_target(package_files ALL DEPENDS ${icon_files} ${staging_dir}/tunnix.xml ${staging_dir}/tunnix.1.gz ${staging_dir}/changelog.Debian.gz)
install(FILES ${staging_dir}/tunnix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${staging_dir}/copyright ${staging_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging_dir}/debian/lintian-overrides RENAME tunnix DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# The tune, for users whose own folder has none.
install(FILES ${PROJECT_SOURCE_DIR}/assets/kelvaro.mid DESTINATION ${CMAKE_INSTALL_DATADIR}/tunnix)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TUNNIX_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TUNNIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TUNNIX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fluid-soundfont-gm)
# Where the compositor has no layer shell the saver is Qt's window, on Qt's Wayland plugin;
# swayidle starts it after an idle time on wlroots compositors.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, swayidle")
# The summary above is the first line; this is the rest, a blank line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION "Tunnix shows a swirling tunnel of light, 21 frames played in a loop on a
black screen and enlarged to the size you choose, with a calm MIDI tune
played through FluidSynth. Any click, key or movement of the mouse ends it.

Run it with tunnix /s, or set its speed, size and music with tunnix /c (also
in the desktop's menu). It is also an XScreenSaver module, with its settings
in XScreenSaver's settings dialog: tunnix --add-to-xscreensaver adds it to
XScreenSaver's list in ~/.xscreensaver.")
include(CPack)
