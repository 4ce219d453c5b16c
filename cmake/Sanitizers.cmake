# -DSANITIZE=address,undefined instruments the whole build.
if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SANITIZE})
  if(SANITIZE MATCHES "undefined")
    # Halide's runtime and other prebuilt libraries are not instrumented;
    # function-pointer type checks misfire across that boundary.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options(-fno-sanitize=function)
    endif()
  endif()
endif()
if(VRQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VRQ_FUZZ needs clang")
  endif()
  # Coverage instrumentation for every library, so the fuzzers are guided by
  # the code they exercise and not only by their own entry file.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
