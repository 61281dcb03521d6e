# Small helpers shared by every folder's CMakeLists.

# meadow_library(NAME <target> SOURCES ... [DEPS ...])
# A static library of one subsystem; its headers are reached as "<Subsystem>/<header>".
function(meadow_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a subsystem whose code has not landed yet
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${MEADOW_SOURCE_ROOT})
  if(ARG_DEPS)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# meadow_test(NAME <exe> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable registered as one CTest test.
function(meadow_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT MEADOW_BUILD_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${ARG_NAME} PRIVATE ${MEADOW_SOURCE_ROOT} ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${ARG_NAME} PRIVATE
    MEADOW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MEADOW_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MEADOW_REAL_RAR_DIR="${MEADOW_REAL_RAR_DIR}")
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# meadow_fuzzer(NAME <exe> SOURCES ... [DEPS ...] [CORPUS dir] [RUNS n])
# A libFuzzer target, built only with MEADOW_FUZZ; registered as a short CTest run
# so that CI catches regressions. Longer campaigns: see the README.
function(meadow_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;CORPUS;RUNS" "SOURCES;DEPS" ${ARGN})
  if(NOT MEADOW_FUZZ)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  target_include_directories(${ARG_NAME} PRIVATE ${MEADOW_SOURCE_ROOT} ${CMAKE_SOURCE_DIR})
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  set(workCorpus ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}-corpus)
  if(ARG_CORPUS)
    add_test(NAME ${ARG_NAME}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              $<TARGET_FILE:${ARG_NAME}> -runs=${ARG_RUNS} -seed=1 -max_len=65536 -rss_limit_mb=2048 ${workCorpus} ${ARG_CORPUS})
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED ${ARG_NAME}-dir)
    add_test(NAME ${ARG_NAME}-mkdir COMMAND ${CMAKE_COMMAND} -E make_directory ${workCorpus})
    set_tests_properties(${ARG_NAME}-mkdir PROPERTIES FIXTURES_SETUP ${ARG_NAME}-dir)
  else()
    add_test(NAME ${ARG_NAME} COMMAND $<TARGET_FILE:${ARG_NAME}> -runs=${ARG_RUNS} -seed=1 -max_len=65536 -rss_limit_mb=2048)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 900 LABELS fuzz)
endfunction()
