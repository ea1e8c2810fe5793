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
  target_compile_definitions(${name} PRIVATE
    KANTORIX_TEST_DATA_DIR="${KANTORIX_TEST_DATA_DIR}"
    KANTORIX_PLUGIN_DIR="${KANTORIX_PLUGIN_DIR}"
    KANTORIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KANTORIX_ARTWORK_DIR="${KANTORIX_ARTWORK_DIR}")
  set(properties "")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  list(APPEND properties ${T_PROPERTIES})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 30)
endfunction()
