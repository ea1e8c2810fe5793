# Compiler settings shared by every target.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# The pitch detector and the note encoding are specified to the last bit in single and
# double precision: never let the compiler fuse multiply-adds or relax IEEE rules.
add_compile_options(-ffp-contract=off -fno-fast-math)

# Bundles must resolve everything at link time; an undefined symbol is a build error,
# not a dlopen failure at run time.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>:-Wl,-z,defs>)

set(KANTORIX_SANITIZE "" CACHE STRING "Sanitizer build: address, thread, realtime or empty")
if(KANTORIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fsanitize=float-cast-overflow)
  endif()
  add_link_options(-fsanitize=address,undefined)
elseif(KANTORIX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KANTORIX_SANITIZE STREQUAL "realtime")
  add_compile_options(-fsanitize=realtime)
  add_link_options(-fsanitize=realtime)
endif()
if(KANTORIX_SANITIZE)
  add_compile_definitions(KANTORIX_SANITIZER_BUILD=1)
endif()
