# kantorix_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                   [ENVIRONMENT <VAR=value...>] [PROPERTIES <ctest property value...>])
# Tests that move the shared X server's pointer should pass PROPERTIES RESOURCE_LOCK x-pointer.
# One GoogleTest program, its cases registered with ctest when the tests run.
include(GoogleTest)
find_package(GTest REQUIRED)

function(kantorix_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
  target_compile_definitions(${name} PRIVATE
    KANTORIX_TEST_DATA_DIR="${KANTORIX_TEST_DATA_DIR}"
    KANTORIX_PLUGIN_DIR="${KANTORIX_PLUGIN_DIR}"
    KANTORIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KANTORIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KANTORIX_ARTWORK_DIR="${KANTORIX_ARTWORK_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${T_PROPERTIES}
    DISCOVERY_TIMEOUT 30)
  # What a user's settings hold must not change a test: every test starts with a config folder
  # of its own that nothing writes (a test that saves settings points it elsewhere).
  list(PREPEND T_ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/unwritten-config")
  # Nor must a HiDPI desktop's scale: windows draw one pixel per point unless a test chooses
  # a scale (an empty value is passed over).
  list(PREPEND T_ENVIRONMENT "GDK_SCALE=" "QT_SCALE_FACTOR=")
  # Labels and environments are lists, which do not survive being passed through
  # gtest_discover_tests; they are set on the discovered cases by a script that ctest runs
  # right after the discovery script.
  if(T_LABELS OR T_ENVIRONMENT)
    set(script "if(${name}_TESTS)\n")
    if(T_LABELS)
      string(APPEND script "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n")
    endif()
    if(T_ENVIRONMENT)
      string(APPEND script "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${T_ENVIRONMENT}\")\n")
    endif()
    string(APPEND script "endif()\n")
    set(script_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${script_file}" "${script}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script_file}")
  endif()
endfunction()
