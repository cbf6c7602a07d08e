# Installable artefacts: a Debian package made by CPack on Linux, and an NSIS installer made by
# makensis for the Windows build. Both carry the project's version and install the program (the
# engine module travels inside it), with the web view's loader on Windows and the page process's
# helper module on Linux, and the driver probe the diagnostics start; no test tool is installed.
set(KESTREL_APP_ID "com.kestrelforge.client")
set(KESTREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(NOT TARGET kestrel_client)
  message(STATUS "No installable artefact: kestrel_client is not built in this configuration")
  return()
endif()

if(WIN32)
  find_program(KESTREL_MAKENSIS makensis)
  if(NOT KESTREL_MAKENSIS)
    message(STATUS "The Windows installer is not built: makensis is missing (./kestrel deps installs nsis)")
    return()
  endif()
  # Files installed beside the program: the program itself, and what its window shell needs.
  set(KESTREL_INSTALL_LINES "File \"$<TARGET_FILE:kestrel_client>\"\n")
  set(KESTREL_UNINSTALL_LINES "Delete \"$INSTDIR\\$<TARGET_FILE_NAME:kestrel_client>\"\n")
  # The driver probe the diagnostics run their driver checks in, found beside the program.
  string(APPEND KESTREL_INSTALL_LINES "File \"$<TARGET_FILE:kestrel_driver_probe>\"\n")
  string(APPEND KESTREL_UNINSTALL_LINES "Delete \"$INSTDIR\\$<TARGET_FILE_NAME:kestrel_driver_probe>\"\n")
  foreach(extra IN LISTS KESTREL_CLIENT_RUNTIME_FILES)
    get_filename_component(extra_name ${extra} NAME)
    string(APPEND KESTREL_INSTALL_LINES "File \"${extra}\"\n")
    string(APPEND KESTREL_UNINSTALL_LINES "Delete \"$INSTDIR\\${extra_name}\"\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/installer-files.nsh CONTENT "${KESTREL_INSTALL_LINES}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/uninstaller-files.nsh CONTENT "${KESTREL_UNINSTALL_LINES}")
  set(KESTREL_INSTALLER ${CMAKE_BINARY_DIR}/KestrelClient-${PROJECT_VERSION}-setup.exe)
  configure_file(${KESTREL_PACKAGING_DIR}/windows/installer.nsi.in ${CMAKE_BINARY_DIR}/installer.nsi @ONLY)
  add_custom_command(
    OUTPUT ${KESTREL_INSTALLER}
    COMMAND ${KESTREL_MAKENSIS} -V2 -NOCD ${CMAKE_BINARY_DIR}/installer.nsi
    DEPENDS kestrel_client kestrel_driver_probe ${CMAKE_BINARY_DIR}/installer.nsi ${KESTREL_CLIENT_RUNTIME_FILES}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Making the Windows installer"
    VERBATIM)
  add_custom_target(kestrel_installer DEPENDS ${KESTREL_INSTALLER})
  return()
endif()

# The icon in the standard sizes: the brand mark centred on a transparent square.
find_program(KESTREL_CONVERT convert)
set(KESTREL_ICON_SIZES 16 24 32 48 64 128 256 512)
set(KESTREL_ICONS)
foreach(size IN LISTS KESTREL_ICON_SIZES)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${KESTREL_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${KESTREL_CONVERT} ${PROJECT_SOURCE_DIR}/ui/assets/kf-mark.png -background none -gravity center
            -extent 512x512 -resize ${size}x${size} PNG32:${icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/ui/assets/kf-mark.png
    VERBATIM)
  list(APPEND KESTREL_ICONS ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(kestrel_icons ALL DEPENDS ${KESTREL_ICONS})

configure_file(${KESTREL_PACKAGING_DIR}/linux/${KESTREL_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/${KESTREL_APP_ID}.metainfo.xml @ONLY)
install(TARGETS kestrel_client RUNTIME DESTINATION bin)
install(TARGETS kestrel_page_process LIBRARY DESTINATION lib/kestrel-client/web-extensions)
# The driver probe, a program of the package's own, not one for the search path.
install(TARGETS kestrel_driver_probe RUNTIME DESTINATION lib/kestrel-client)
install(FILES ${KESTREL_PACKAGING_DIR}/linux/${KESTREL_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/${KESTREL_APP_ID}.metainfo.xml DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR kestrelforge)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Companion for the Roblox game client")
set(CPACK_PACKAGE_CONTACT "kestrelforge <support@kestrelforge.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME kestrel-client_${PROJECT_VERSION}_amd64)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Companion for the Roblox game client\n Finds every installation of the game client, keeps FastFlag profiles and writes\n them into the game's flag files with snapshots, deploys asset mods with stock\n backups, launches and watches the game.")
# The dependencies are read off the program's own libraries by dpkg-shlibdeps, not listed by hand,
# except libcurl's: it is loaded by name at the first web request rather than linked, so
# dpkg-shlibdeps cannot see it. The package holding that library on the build machine is named
# instead, at the version whose options the requests use (protocol lists as text: 7.85).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
execute_process(COMMAND dpkg-query -S "*/${KESTREL_CURL_SONAME}"
                OUTPUT_VARIABLE KESTREL_CURL_OWNER ERROR_QUIET RESULT_VARIABLE KESTREL_CURL_QUERY)
if(KESTREL_CURL_QUERY EQUAL 0 AND KESTREL_CURL_OWNER MATCHES "^([^:,]+)")
  set(KESTREL_CURL_PACKAGE ${CMAKE_MATCH_1})
else()
  set(KESTREL_CURL_PACKAGE libcurl4)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KESTREL_CURL_PACKAGE} (>= 7.85.0)")
set(CPACK_STRIP_FILES ON)
include(CPack)
