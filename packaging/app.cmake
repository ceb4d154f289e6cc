# The printer application's install rules and its own Debian package,
# wj5300pos-printer-app, next to the filter's: a second CPack component.
# Included from packaging/CMakeLists.txt before include(CPack).
install(TARGETS wj5300pos-printer-app
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
              GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  COMPONENT app)
# Under /usr: Debian 12's systemd reads /usr/lib/systemd/system too.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/wj5300pos-printer-app.service
  DESTINATION lib/systemd/system
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  COMPONENT app)
WjInstallDebianDocs(wj5300pos-printer-app share/doc/wj5300pos-printer-app app)
install(FILES ${PROJECT_SOURCE_DIR}/docs/printer-app.md
  DESTINATION share/doc/wj5300pos-printer-app OPTIONAL
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  COMPONENT app)

# Two packages from one build: the filter's rules belong to CMake's default
# component, which keeps its package name; the app's to its own.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified app)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME printer-driver-wj5300pos)
set(CPACK_DEBIAN_APP_PACKAGE_NAME wj5300pos-printer-app)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION net)
# libpappl1 and libcups2 come from dpkg-shlibdeps; Ghostscript renders PDF.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "ghostscript")
# Without avahi-daemon the application finds no network printer and
# advertises none.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "avahi-daemon")
set(CPACK_DEBIAN_APP_PACKAGE_ENHANCES "")
set(CPACK_DEBIAN_APP_DESCRIPTION
  "WJ-5300 POS receipt printer as an IPP Everywhere printer\n\
The WJ-5300 POS thermal receipt printer as an IPP Everywhere printer on\n\
PAPPL: phones, tablets, Windows, macOS and CUPS print to it without a PPD,\n\
and any IPP client can open its cash drawers or sound its buzzer.  Ships a\n\
systemd unit that is not enabled.")
# CPack puts the one package summary above every component's description;
# each package carries its own summary line instead.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
  "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
# The filter's maintainer scripts (its PPD updates) are the filter
# package's alone: the application's package has none, so installing it
# enables and starts nothing.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA "${CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA}")
unset(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
