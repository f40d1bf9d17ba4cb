# Installation and Debian packages: the desktop program and the reference
# session helper, each a package of its own (cpack -G DEB in a build folder).
#   tessarin-control       the program, its desktop entry, icons and metainfo
#   tessarin-gui-session   gui-session under /usr/lib/tessarin, its configuration
#                          in /etc/tessarin, examples of an apply script and a
#                          game server's systemd unit
set(TESSARIN_HOMEPAGE "https://tessarin.example.org" CACHE STRING
    "Home page named in the package and the AppStream metainfo")
set(TESSARIN_APP_ID "org.tessarin.brask2.control")

# The release's date: SOURCE_DATE_EPOCH when the build is given one, else the
# time of the commit it is built from (the release script configures afresh),
# else now. The metainfo's release entry and the changelog take it.
set(release_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(release_epoch STREQUAL "")
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0)
    set(release_epoch "")
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT release_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${release_epoch}")
endif()
string(TIMESTAMP TESSARIN_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TESSARIN_RELEASE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

install(TARGETS Tessarin-Control RUNTIME DESTINATION bin COMPONENT control)
install(TARGETS tessarin_page_extension LIBRARY DESTINATION lib/tessarin-control/web-process
  COMPONENT control)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TESSARIN_APP_ID}.desktop
        DESTINATION share/applications COMPONENT control)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${TESSARIN_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${TESSARIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TESSARIN_APP_ID}.metainfo.xml
        DESTINATION share/metainfo COMPONENT control)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor
        DESTINATION share/icons COMPONENT control)

# The root side of the program's own update: run through pkexec (its own
# polkit action) or sudo by this absolute path, it verifies an update package
# against this root-owned copy of the build's public key before apt reads it.
# The largest package it copies is a setting of the build; the source keeps a
# default of its own so that the tests can run it as it stands.
set(TESSARIN_MAX_UPDATE_PACKAGE "536870912" CACHE STRING
    "Largest update package the update's root side copies, in bytes")
if(NOT TESSARIN_MAX_UPDATE_PACKAGE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TESSARIN_MAX_UPDATE_PACKAGE must be a positive number of bytes, not '${TESSARIN_MAX_UPDATE_PACKAGE}'")
endif()
set(root_side_source ${PROJECT_SOURCE_DIR}/packaging/update/install-update)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${root_side_source})
file(READ ${root_side_source} root_side)
if(NOT root_side MATCHES "\nlargest_package=[0-9]+\n")
  message(FATAL_ERROR "packaging/update/install-update has no line largest_package=<bytes>")
endif()
string(REGEX REPLACE "\nlargest_package=[0-9]+\n" "\nlargest_package=${TESSARIN_MAX_UPDATE_PACKAGE}\n"
       root_side_configured "${root_side}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/install-update "${root_side_configured}")
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/install-update
        DESTINATION lib/tessarin-control COMPONENT control)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/update/${TESSARIN_APP_ID}.update.policy
        DESTINATION share/polkit-1/actions COMPONENT control)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/update-key.pub.base64 "${TESSARIN_UPDATE_PUBLIC_KEY}")
execute_process(COMMAND base64 -d
                INPUT_FILE ${CMAKE_BINARY_DIR}/packaging/update-key.pub.base64
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/update-key.pub
                RESULT_VARIABLE decoded)
if(NOT decoded EQUAL 0)
  message(FATAL_ERROR "The update public key in cmake/settings.cmake is not Base64")
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/update-key.pub
        DESTINATION share/tessarin-control COMPONENT control)

# The helper and its catalog go under /usr/lib/tessarin. The program's
# built-in remote command (TESSARIN_HELPER_PATH) reaches it through the
# server's sshd ForceCommand or a link the administrator makes (docs/server-setup.md).
cmake_path(GET TESSARIN_HELPER_PATH FILENAME helper_name)
if(NOT helper_name STREQUAL "gui-session")
  message(FATAL_ERROR "TESSARIN_HELPER_PATH must end in gui-session: ${TESSARIN_HELPER_PATH}")
endif()
install(TARGETS gui-session RUNTIME DESTINATION lib/tessarin COMPONENT helper)
# The helper reads the catalog the document carries from beside itself.
install(FILES ${PROJECT_SOURCE_DIR}/ui/render/data/catalog.json
        DESTINATION lib/tessarin COMPONENT helper)
# Its configuration, a conffile, with every key explained.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/helper/gui-session.conf
        DESTINATION /etc/tessarin COMPONENT helper)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/helper/apply-settings
        DESTINATION share/doc/tessarin-gui-session/examples COMPONENT helper)
configure_file(${PROJECT_SOURCE_DIR}/packaging/helper/tessarin-game.service
               ${CMAKE_BINARY_DIR}/packaging/helper/tessarin-game.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/helper/tessarin-game.service
        DESTINATION share/doc/tessarin-gui-session/examples COMPONENT helper)
configure_file(${PROJECT_SOURCE_DIR}/packaging/helper/postinst.in
               ${CMAKE_BINARY_DIR}/packaging/helper/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/helper/conffiles "/etc/tessarin/gui-session.conf\n")

set(CPACK_PACKAGE_CONTACT "The Tessarin developers <maintainers@tessarin.example.org>")

# What Debian asks of every package: a machine-readable copyright file naming
# every licence the packages carry (the fonts' text is the one ui/game keeps)
# and a changelog, in each package's documentation folder.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/game/LICENSES)
file(READ ${PROJECT_SOURCE_DIR}/ui/game/LICENSES game_licenses)
string(FIND "${game_licenses}" "SIL Open Font License, Version 1.1\n---" ofl_start)
if(ofl_start LESS 0)
  message(FATAL_ERROR "ui/game/LICENSES holds no SIL Open Font License text")
endif()
# The text starts below the title's underline.
string(SUBSTRING "${game_licenses}" ${ofl_start} -1 ofl_text)
string(FIND "${ofl_text}" "-\n" underline_end)
math(EXPR underline_end "${underline_end} + 2")
string(SUBSTRING "${ofl_text}" ${underline_end} -1 ofl_text)
string(STRIP "${ofl_text}" ofl_text)
string(REGEX REPLACE "\n\n+" "\n.\n" ofl_text "${ofl_text}")
string(REGEX REPLACE "\n" "\n " TESSARIN_OFL_TEXT " ${ofl_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "Cannot compress the package changelog")
endif()
foreach(pair IN ITEMS control:tessarin-control helper:tessarin-gui-session)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()

# A manual page for each program in /usr/bin, compressed as Debian wants it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/man)
foreach(pair IN ITEMS control:Tessarin-Control helper:gui-session-check)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 page)
  set(page_source ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_source})
  execute_process(COMMAND gzip -9nc ${page_source}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/man/${page}.1.gz RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "Cannot compress the manual page ${page}.1")
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/packaging/man/${page}.1.gz DESTINATION share/man/man1
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarin)
set(CPACK_PACKAGE_VENDOR "The Tessarin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SOURCE tessarin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL control helper)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSARIN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Both set up a game server: administration, not games (which Debian keeps
# for the games themselves).
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_CONTROL_PACKAGE_NAME tessarin-control)
set(CPACK_DEBIAN_CONTROL_PACKAGE_SECTION admin)
# The system ssh client is the program's default way to its server; the
# update's root side checks signatures with minisign, and pkexec (polkit)
# asks the desktop's administrator for it: without a sudo rule there is no
# other way to root from a desktop session. The document draws its
# plain text (the editor, the on-screen keyboard, the notice line) with
# Liberation Sans; its other face ships inside the program. libcurl and SDL
# are loaded when first needed (an update check, the first look for a game
# controller), so the package names them itself: the program's links do not.
set(CPACK_DEBIAN_CONTROL_PACKAGE_DEPENDS
    "openssh-client, minisign, pkexec, fonts-liberation2, libcurl4, libsdl2-2.0-0")
set(CPACK_DEBIAN_CONTROL_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/update/postrm)
# Extended descriptions: lines of at most 80 columns.
string(CONCAT CPACK_COMPONENT_CONTROL_DESCRIPTION
    "Desktop program that sets up games on a multiplayer game server\n"
    "Tessarin Control starts the session helper gui-session on the game server\n"
    "over SSH and shows its create-game menus in a window drawn like the game's\n"
    "own lobby.")

set(CPACK_DEBIAN_HELPER_PACKAGE_NAME tessarin-gui-session)
set(CPACK_DEBIAN_HELPER_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_HELPER_PACKAGE_DEPENDS "sudo")
set(CPACK_DEBIAN_HELPER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/helper/postinst ${CMAKE_BINARY_DIR}/packaging/helper/conffiles)
string(CONCAT CPACK_COMPONENT_HELPER_DESCRIPTION
    "Reference session helper for Tessarin Control\n"
    "gui-session answers the desktop program's requests on the game server: the\n"
    "create-game session, UI bundles and the release feed.")

include(CPack)
