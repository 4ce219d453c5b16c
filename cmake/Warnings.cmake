# Warnings for the project's own code (not for generated sources).
set(VRQ_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-sign-compare
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND VRQ_WARNINGS -Wno-unused-private-field)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${VRQ_WARNINGS}>")
