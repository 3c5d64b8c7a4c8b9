# Run after a test program is built (see avrine_test): lists its tests and writes the ctest file that
# runs them, one process per test suite. Starting a test program with the sanitizers and checking it for
# leaks at its exit costs more than most of its tests, so each suite's tests share one process (they are
# written to run in any order, one after another, as a test program runs them). A test named as long
# runs alone, with its cost, so that it starts early and a suite's short tests do not wait behind it.
#
# Variables: PROGRAM (the test program), OUTPUT (the ctest file to write), NAME (the program's name,
# which prefixes each suite's test name: two programs may have suites of one name), LONG (TEST;SECONDS
# pairs, "|"-separated), ENVIRONMENT ("|"-separated VAR=VALUE).

cmake_minimum_required(VERSION 3.22)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${NAME} could not list its tests (${status}):\n${errors}${listing}")
endif()

string(REPLACE "|" ";" long "${LONG}")
set(long_tests "")
while(long)
  list(POP_FRONT long test seconds)
  list(APPEND long_tests "${test}")
  set("seconds_${test}" "${seconds}")
endwhile()
string(REPLACE "|" ";" environment "${ENVIRONMENT}")

# The listing: a suite's line ("Suite." with an optional "# TypeParam = ..." after it), then its tests
# indented by two spaces (with an optional "# GetParam() = ..." after each).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_" AND NOT suite MATCHES "/DISABLED_")
      list(APPEND suites "${suite}")
      set("count_${suite}" 0)
      set("longs_${suite}" "")
    endif()
  elseif(line MATCHES "^  ([^ ]+)$")
    set(test "${CMAKE_MATCH_1}")
    if(NOT suite OR suite MATCHES "(^|/)DISABLED_" OR test MATCHES "^DISABLED_")
      continue()
    endif()
    list(FIND long_tests "${suite}.${test}" at)
    if(at EQUAL -1)
      math(EXPR "count_${suite}" "${count_${suite}} + 1")
    else()
      list(APPEND "longs_${suite}" "${suite}.${test}")
    endif()
  endif()
endforeach()

set(content "# Written by AvrineTestGroups.cmake from ${NAME} --gtest_list_tests.\n")
# One ctest entry: TEST_NAME runs the program's tests that FILTER picks, with the environment and COST.
macro(add_entry test_name filter cost)
  string(APPEND content "add_test([==[${test_name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
                        "set_tests_properties([==[${test_name}]==] PROPERTIES ENVIRONMENT [==[${environment}]==] "
                        "COST ${cost})\n")
endmacro()
foreach(suite IN LISTS suites)
  # The suite's tests that are not long, in one process; a short cost of its own each, so that larger
  # suites start before smaller ones where no earlier run has timed them.
  if(count_${suite} GREATER 0)
    set(filter "${suite}.*")
    if(longs_${suite})
      list(JOIN "longs_${suite}" ":" excluded)
      set(filter "${filter}-${excluded}")
    endif()
    math(EXPR cost "${count_${suite}} / 4")
    add_entry("${NAME}:${suite}" "${filter}" ${cost})
  endif()
  foreach(test IN LISTS "longs_${suite}")
    add_entry("${test}" "${test}" ${seconds_${test}})
  endforeach()
endforeach()

# Names given as long that the program does not have: a renamed test must not lose its place quietly.
foreach(test IN LISTS long_tests)
  string(REGEX REPLACE "\\.[^.]*$" "" suite "${test}")
  if(NOT DEFINED "longs_${suite}" OR NOT test IN_LIST "longs_${suite}")
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${NAME} has no test ${test}, named as long in its CMakeLists.txt")
  endif()
endforeach()

file(WRITE "${OUTPUT}" "${content}")
