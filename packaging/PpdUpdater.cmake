# Upgrades reach existing queues: the cups package's trigger reads
# /usr/share/cups/ppd-updaters/<package>.ppd-updater and refreshes every
# queue whose PPD came from this driver.  The file's time stamp is what the
# trigger compares with the last run, so it is set at every install.
set(WJ_PPD_UPDATER_DIR /usr/share/cups/ppd-updaters CACHE PATH
  "Directory the cups package's PPD update trigger reads")
# lpinfo -m names a PPD below /usr/share/ppd "lsb/usr/<rest of the path>"
# (/usr/local/share/ppd: lsb/local, /opt/share/ppd: lsb/opt).
if(WJ_PPD_DIR MATCHES "^/usr/share/ppd/(.+)$")
  set(WJ_PPD_NAME_PREFIX "lsb/usr/${CMAKE_MATCH_1}/")
elseif(WJ_PPD_DIR MATCHES "^/usr/local/share/ppd/(.+)$")
  set(WJ_PPD_NAME_PREFIX "lsb/local/${CMAKE_MATCH_1}/")
elseif(WJ_PPD_DIR MATCHES "^/opt/share/ppd/(.+)$")
  set(WJ_PPD_NAME_PREFIX "lsb/opt/${CMAKE_MATCH_1}/")
else()
  get_filename_component(ppd_folder ${WJ_PPD_DIR} NAME)
  set(WJ_PPD_NAME_PREFIX "${ppd_folder}/")
endif()
set(WJ_PPD_UPDATER ${PROJECT_BINARY_DIR}/packaging/printer-driver-wj5300pos.ppd-updater)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ppd-updater.in ${WJ_PPD_UPDATER} @ONLY)
install(FILES ${WJ_PPD_UPDATER}
  DESTINATION ${WJ_PPD_UPDATER_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(CODE "file(TOUCH \"\$ENV{DESTDIR}${WJ_PPD_UPDATER_DIR}/printer-driver-wj5300pos.ppd-updater\")")

# Queues of 1.0's single PPD with 58 mm paper move to the 58 mm model
# before that trigger runs (see postinst.in).
set(WJ_POSTINST ${PROJECT_BINARY_DIR}/packaging/postinst)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${WJ_POSTINST} @ONLY USE_SOURCE_PERMISSIONS)
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${WJ_POSTINST})
