# bramel_library_includes(TARGET FOLDER): the library's headers are reached as "FOLDER/x.h"
# through an include folder of its own in the build tree (a link to the source folder), and
# targets get it only by linking the library. So a library can include only what it links:
# an upward include does not build.
function(bramel_library_includes target folder)
  set(dir ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${dir}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# bramel_test(NAME SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
# Tests find committed fixtures through BRAMEL_TEST_DATA and the built programs through BRAMEL_BIN_DIR.
function(bramel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BRAMEL_TESTS OR BRAMEL_FUZZ)
    return()
  endif()
  # The ThreadSanitizer tree holds only the tests of the threaded libraries.
  if(BRAMEL_TSAN AND NOT name IN_LIST BRAMEL_THREADED_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Tests reach their own helpers from the top ("tests/common/peer.h").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    BRAMEL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    BRAMEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    BRAMEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The tests read the English texts: the program follows the locale's language otherwise.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ENVIRONMENT "LC_ALL=C.UTF-8")
endfunction()

# bramel_fuzzer(NAME SOURCE LIBS ...): a libFuzzer target, built only with BRAMEL_FUZZ.
# Every target lands in <build>/fuzz so CI can run them all without a list.
function(bramel_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BRAMEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# bramel_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark executable in <build>/bench.
function(bramel_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BRAMEL_BENCHMARKS OR BRAMEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
