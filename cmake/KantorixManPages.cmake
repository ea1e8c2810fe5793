# A man page for each program, made from its --help and --version by help2man at build
# time, compressed as Debian installs them. help2man runs the program in the C locale unless
# told otherwise, and then writes each character beyond ASCII (the × of --window-size) as "?".
find_program(KANTORIX_HELP2MAN help2man)
find_program(KANTORIX_GZIP gzip)
if(NOT KANTORIX_HELP2MAN OR NOT KANTORIX_GZIP)
  message(STATUS "Man pages: not made (help2man or gzip missing)")
  return()
endif()

# The page's date is the build's unless SOURCE_DATE_EPOCH says otherwise; without it, the last
# commit's time, so that two builds of one commit make the same pages (reproducible packages).
set(source_date "$ENV{SOURCE_DATE_EPOCH}")
if(source_date STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE source_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(date_setting "")
if(source_date MATCHES "^[0-9]+$")
  set(date_setting "SOURCE_DATE_EPOCH=${source_date}")
endif()

set(man_dir "${CMAKE_BINARY_DIR}/man")
set(pages "")
foreach(entry "kantorix-host|run the Kantorix pitch tracker on audio and show its editor"
              "kantorix-validate|check an Audio Unit effect built on the Kantorix platform"
              "kantorix-trace|look into Kantorix trace files and make them from pitch logs")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 summary)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page "${man_dir}/${program}.1")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${man_dir}"
    COMMAND ${CMAKE_COMMAND} -E env DISPLAY= WAYLAND_DISPLAY= ${date_setting}
            "${KANTORIX_HELP2MAN}" --no-info --locale=C.UTF-8 --section=1 --name=${summary} --output=${page} $<TARGET_FILE:${program}>
    COMMAND "${KANTORIX_GZIP}" -9nf "${page}"
    DEPENDS ${program}
    COMMENT "Man page of ${program}"
    VERBATIM)
  list(APPEND pages "${page}.gz")
  install(FILES "${page}.gz" DESTINATION share/man/man1)
endforeach()
add_custom_target(kantorix_man_pages ALL DEPENDS ${pages})
