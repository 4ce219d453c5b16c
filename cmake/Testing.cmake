# vrq_test(name SOURCES a_test.cc ... LIBS lib ...)
#   A GoogleTest binary registered with CTest (one CTest test per binary,
#   so death tests and fresh-process tests keep their own process).
# vrq_fuzzer(name SOURCES fuzz.cc ... LIBS lib ... [CORPUS dir])
#   With VRQ_FUZZ: a libFuzzer binary run for VRQ_FUZZ_SECONDS under CTest.
#   Without: the same entry point linked to a driver that replays the files
#   in CORPUS, so every kept crash input stays a regression test.
if(VRQ_BUILD_TESTS)
  enable_testing()
endif()

# Under -DSANITIZE=thread every test program carries the suppressions of
# cmake/tsan_suppressions.cc (races inside uninstrumented dependencies) and
# the lock annotations of cmake/tsan_abseil_sync.cc (the packaged Abseil's
# mutex is uninstrumented too).
function(vrq_add_tsan_support target)
  if(SANITIZE MATCHES "thread")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tsan_suppressions.cc
                                     ${CMAKE_SOURCE_DIR}/cmake/tsan_abseil_sync.cc)
    target_link_libraries(${target} PRIVATE absl::synchronization absl::time)
  endif()
endfunction()

function(vrq_test name)
  if(NOT VRQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vrq_add_tsan_support(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                       ENVIRONMENT "VRQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

function(vrq_fuzzer name)
  if(NOT VRQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  vrq_add_tsan_support(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus_args)
  if(F_CORPUS)
    set(corpus_args ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  endif()
  if(VRQ_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${VRQ_FUZZ_SECONDS} -timeout=30
                     -rss_limit_mb=4096 -print_final_stats=1 ${work} ${corpus_args})
    set_tests_properties(${name} PROPERTIES LABELS fuzz)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cc)
    add_test(NAME ${name} COMMAND ${name} ${corpus_args})
  endif()
endfunction()
