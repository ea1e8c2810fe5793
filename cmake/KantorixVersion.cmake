# One version for every program and bundle: the project's. The component's version number
# (0xMMmmpp) and the bundles' version strings are made from it; programs print it for --version.
math(EXPR KANTORIX_VERSION_CODE
     "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}")
set(KANTORIX_VERSION "${PROJECT_VERSION}")

set(KANTORIX_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/KantorixVersion.h.in" "${KANTORIX_GENERATED_DIR}/KantorixVersion.h" @ONLY)
add_library(kantorix_version INTERFACE)
target_include_directories(kantorix_version INTERFACE "${KANTORIX_GENERATED_DIR}")
