# Compiler settings shared by every target.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# The pitch detector and the note encoding are specified to the last bit in single and
# double precision: never let the compiler fuse multiply-adds or relax IEEE rules.
add_compile_options(-ffp-contract=off -fno-fast-math)

set(KANTORIX_SANITIZE "" CACHE STRING "Sanitizer build: address, thread, realtime, fuzzer or empty")

# Bundles must resolve everything at link time; an undefined symbol is a build error,
# not a dlopen failure at run time. Not in the RealtimeSanitizer build: its runtime is a
# static library linked into executables only, so a shared object's __rtsan_* references
# stay undefined until the program that loads it provides them. The same holds for clang's
# AddressSanitizer runtime in the fuzzer build.
set(KANTORIX_RUNTIME_IN_EXECUTABLE OFF)
if(KANTORIX_SANITIZE STREQUAL "realtime" OR KANTORIX_SANITIZE STREQUAL "fuzzer")
  set(KANTORIX_RUNTIME_IN_EXECUTABLE ON)
endif()
if(NOT KANTORIX_RUNTIME_IN_EXECUTABLE)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>:-Wl,-z,defs>)
endif()

if(KANTORIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fsanitize=float-cast-overflow)
  endif()
  add_link_options(-fsanitize=address,undefined)
elseif(KANTORIX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KANTORIX_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer in every library; the fuzz targets link the fuzzer itself. The
  # editor's classes live in bundles loaded at run time, whose type information UBSan's vptr
  # check cannot compare against.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KANTORIX_SANITIZE STREQUAL "realtime")
  add_compile_options(-fsanitize=realtime)
  add_link_options(-fsanitize=realtime)
  add_compile_definitions(KANTORIX_REALTIME_SANITIZER=1)
endif()
if(KANTORIX_SANITIZE)
  add_compile_definitions(KANTORIX_SANITIZER_BUILD=1)
endif()
