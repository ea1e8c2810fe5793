# cmake --install, the programs' part: kantorix-host, kantorix-validate and kantorix-trace in
# bin/ (finding lib/kantorix through $ORIGIN), and what makes them a desktop program: the
# desktop entry, the hicolor icons, the AppStream metadata, man pages and bash completion.

# The application's identity on the desktop: the AppStream component, the desktop entry's
# and the icon's name, which is also the window's class.
set(KANTORIX_APP_ID "org.kantorix.Kantorix")
set(KANTORIX_DESKTOP_NAME "kantorix")
set(KANTORIX_PROGRAMS kantorix-host kantorix-validate kantorix-trace)

foreach(program IN LISTS KANTORIX_PROGRAMS)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/kantorix")
    install(TARGETS ${program} RUNTIME DESTINATION bin)
    install(FILES "${CMAKE_SOURCE_DIR}/resources/completion/${program}" DESTINATION share/bash-completion/completions)
  endif()
endforeach()

set(desktop_dir "${CMAKE_BINARY_DIR}/desktop")
configure_file("${CMAKE_SOURCE_DIR}/resources/desktop/kantorix.desktop.in"
               "${desktop_dir}/${KANTORIX_DESKTOP_NAME}.desktop" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/resources/desktop/metainfo.xml.in"
               "${desktop_dir}/${KANTORIX_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${desktop_dir}/${KANTORIX_DESKTOP_NAME}.desktop" DESTINATION share/applications)
install(FILES "${desktop_dir}/${KANTORIX_APP_ID}.metainfo.xml" DESTINATION share/metainfo)

# The icons, drawn by the artwork program (resources/).
if(KANTORIX_APP_ICON_SIZES)
  foreach(size IN LISTS KANTORIX_APP_ICON_SIZES)
    install(FILES "${KANTORIX_ARTWORK_DIR}/icons/kantorix-${size}.png"
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME "${KANTORIX_DESKTOP_NAME}.png")
  endforeach()
  install(FILES "${KANTORIX_ARTWORK_DIR}/icons/kantorix.svg" DESTINATION share/icons/hicolor/scalable/apps
          RENAME "${KANTORIX_DESKTOP_NAME}.svg")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/KantorixManPages.cmake")
