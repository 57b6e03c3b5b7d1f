include(GoogleTest)

# The tests' own code is built for a quick compile: the engines they drive are the
# library's, built with the project's flags. Test files spend most of their compile
# time expanding assertions, where -O2 buys nothing; with the sanitizers every
# optimisation level costs about as much again as the one below it.
if(VEXOR_SANITIZE)
  set(VEXOR_TEST_CODE_OPTIONS -O0)
else()
  set(VEXOR_TEST_CODE_OPTIONS -O1)
endif()

# One CTest test per gtest test by default. A sanitizer test binary takes about a third
# of a second to start (registering its instrumented globals, the leak check at exit),
# which over more than a thousand tests is most of the sanitizer run, so there each
# suite is one CTest test: the same tests, run in their suite's process.
if(VEXOR_SANITIZE)
  set(VEXOR_TESTS_BY_SUITE_DEFAULT ON)
else()
  set(VEXOR_TESTS_BY_SUITE_DEFAULT OFF)
endif()
option(VEXOR_TESTS_BY_SUITE "One CTest test per gtest suite" ${VEXOR_TESTS_BY_SUITE_DEFAULT})

set(VEXOR_ADD_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/AddSuiteTests.cmake)

# Compiles the test binary TARGET with the tests' options and registers its tests with
# CTest, each name after PREFIX.
function(vexor_register_gtests TARGET PREFIX)
  target_compile_options(${TARGET} PRIVATE ${VEXOR_TEST_CODE_OPTIONS})
  target_precompile_headers(${TARGET} PRIVATE
    <gtest/gtest.h> <string> <vector> <random> <algorithm> <functional> <map> <set>)
  if(NOT VEXOR_TESTS_BY_SUITE)
    gtest_discover_tests(${TARGET} TEST_PREFIX "${PREFIX}" DISCOVERY_TIMEOUT 60)
    return()
  endif()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_include.cmake")
  add_custom_command(TARGET ${TARGET} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${TARGET}>"
      -D "TEST_PREFIX=${PREFIX}"
      -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "OUT_FILE=${suites_file}"
      -P "${VEXOR_ADD_SUITE_TESTS_SCRIPT}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${TARGET}_NOT_BUILT ${TARGET}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
