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

# A cross build runs its programs on this machine through CMAKE_CROSSCOMPILING_EMULATOR
# (qemu-user: it must take `-0 ARGV0`), each by a script of the program's name under
# runners/. The program takes the script for its own path, so a death test that starts
# the test binary again, and a command test that starts vexor, come back through the
# emulator. Without an emulator the tests build but are not registered.
set(VEXOR_RUN_TESTS ON)
if(CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "No emulator for the target processor: the tests are built, not run")
    set(VEXOR_RUN_TESTS OFF)
  elseif(CMAKE_VERSION VERSION_LESS 3.20)
    message(FATAL_ERROR "Running the tests of a cross build needs CMake 3.20 or later")
  endif()
endif()

# Sets VAR to the path by which this machine runs the program TARGET.
function(vexor_program_runner TARGET VAR)
  if(NOT CMAKE_CROSSCOMPILING OR NOT VEXOR_RUN_TESTS)
    set(${VAR} "$<TARGET_FILE:${TARGET}>" PARENT_SCOPE)
    return()
  endif()
  set(runner "${CMAKE_BINARY_DIR}/runners/${TARGET}")
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator "'${word}' ")
  endforeach()
  file(GENERATE OUTPUT "${runner}"
    CONTENT "#!/bin/sh\nexec ${emulator}-0 \"$0\" '$<TARGET_FILE:${TARGET}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  set(${VAR} "${runner}" PARENT_SCOPE)
endfunction()

# Compiles the test binary TARGET with the tests' options and registers its tests with
# CTest, each name after PREFIX.
function(vexor_register_gtests TARGET PREFIX)
  target_compile_options(${TARGET} PRIVATE ${VEXOR_TEST_CODE_OPTIONS})
  target_precompile_headers(${TARGET} PRIVATE
    <gtest/gtest.h> <string> <vector> <random> <algorithm> <functional> <map> <set>)
  if(NOT VEXOR_RUN_TESTS)
    return()
  endif()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_include.cmake")
  if(CMAKE_CROSSCOMPILING)
    # Listed when CTest starts, not after the build, so that a build needs no
    # emulator; a suite at a time, since every start pays for the emulator's.
    vexor_program_runner(${TARGET} runner)
    file(WRITE "${include_file}"
      "set(TEST_EXECUTABLE [==[${runner}]==])\n"
      "set(TEST_PREFIX [==[${PREFIX}]==])\n"
      "set(WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
      "set(OUT_FILE [==[${suites_file}]==])\n"
      "include([==[${VEXOR_ADD_SUITE_TESTS_SCRIPT}]==])\n"
      "include([==[${suites_file}]==])\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    return()
  endif()
  if(NOT VEXOR_TESTS_BY_SUITE)
    gtest_discover_tests(${TARGET} TEST_PREFIX "${PREFIX}" DISCOVERY_TIMEOUT 60)
    return()
  endif()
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
