# `cmake --install`: the program, its desktop entry, its icon and its AppStream data. The id is the
# application's reverse-DNS identifier (the keychain service name starts with it too).
include(GNUInstallDirs)
set(ZD_APP_ID local.zadudozere.ZADUDOZERE)
install(TARGETS ZADUDOZERE RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${ZD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/AppIcon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ZD_APP_ID}.svg)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${ZD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
