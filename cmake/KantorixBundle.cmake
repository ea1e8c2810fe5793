# Loadable bundles, laid out as on macOS so that "resource X of type Y inside the bundle"
# means a file path:
#   <dir>/Contents/Info.plist
#   <dir>/Contents/Linux/<executable>.so
#   <dir>/Contents/Resources/...
#
# kantorix_add_bundle(<target>
#     DIRECTORY <bundle dir>            e.g. ${KANTORIX_PLUGIN_DIR}/KantorixAU.component
#     EXECUTABLE <name>                 file name of the shared object without ".so"
#     INFO_PLIST <template>             configured with @VAR@ substitution
#     SOURCES <files...>
#     [RESOURCES <files...>]            copied into Contents/Resources
#     [EXPORTS <version script>])       limits the exported symbols
function(kantorix_add_bundle target)
  cmake_parse_arguments(B "" "DIRECTORY;EXECUTABLE;INFO_PLIST;EXPORTS" "SOURCES;RESOURCES" ${ARGN})
  add_library(${target} MODULE ${B_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${B_EXECUTABLE}"
    LIBRARY_OUTPUT_DIRECTORY "${B_DIRECTORY}/Contents/Linux"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(B_EXPORTS)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${B_EXPORTS}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${B_EXPORTS}")
  endif()
  set(BUNDLE_EXECUTABLE "${B_EXECUTABLE}")
  configure_file("${B_INFO_PLIST}" "${B_DIRECTORY}/Contents/Info.plist" @ONLY)
  if(B_RESOURCES)
    set(copied "")
    foreach(res IN LISTS B_RESOURCES)
      get_filename_component(res_name "${res}" NAME)
      set(out "${B_DIRECTORY}/Contents/Resources/${res_name}")
      add_custom_command(OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${B_DIRECTORY}/Contents/Resources"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${res}" "${out}"
        DEPENDS "${res}" VERBATIM)
      list(APPEND copied "${out}")
    endforeach()
    add_custom_target(${target}_resources DEPENDS ${copied})
    add_dependencies(${target} ${target}_resources)
  endif()
  set_property(TARGET ${target} PROPERTY KANTORIX_BUNDLE_DIR "${B_DIRECTORY}")
endfunction()
