# cmake --install: our platform libraries in lib/kantorix, the component KantorixAU (the
# editor bundle inside it) in lib/audio-units, each shared object finding what it links
# relative to itself ($ORIGIN), never through the build tree. Bundles of other plug-in formats
# add their own folders (plugins/lv2: lib/lv2).
set(KANTORIX_INSTALL_LIBDIR lib/kantorix)

foreach(lib IN ITEMS CoreFoundation AudioToolbox AUHost AUHostEditor Foundation AppKit)
  set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${lib} LIBRARY DESTINATION ${KANTORIX_INSTALL_LIBDIR})
endforeach()

# The bundle `target` builds, into `destination` (its folder keeps its name). `inside` is the
# bundle's folder relative to the installed top-level bundle's, for a bundle that ships inside
# another; `levels` how many folders its Contents/Linux lies below `destination`'s parent.
function(kantorix_install_bundle target destination levels)
  get_target_property(dir ${target} KANTORIX_BUNDLE_DIR)
  cmake_parse_arguments(I "" "INSIDE" "" ${ARGN})
  get_filename_component(name "${dir}" NAME)
  set(up "")
  foreach(i RANGE 1 ${levels})
    string(APPEND up "../")
  endforeach()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${up}kantorix")
  if(I_INSIDE)
    set(linux "${destination}/${I_INSIDE}/Contents/Linux")
  else()
    install(DIRECTORY "${dir}" DESTINATION "${destination}" USE_SOURCE_PERMISSIONS PATTERN "*.so" EXCLUDE)
    set(linux "${destination}/${name}/Contents/Linux")
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION "${linux}")
endfunction()

# lib/audio-units/KantorixAU.component/Contents/Linux: four levels below lib.
kantorix_install_bundle(KantorixAU lib/audio-units 4)
# .../Contents/Resources/KantorixCocoaUI.bundle/Contents/Linux: seven.
kantorix_install_bundle(KantorixCocoaUI lib/audio-units 7
                        INSIDE KantorixAU.component/Contents/Resources/KantorixCocoaUI.bundle)
