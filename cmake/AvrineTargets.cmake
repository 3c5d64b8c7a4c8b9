# Common compile settings for every target of the project.
add_library(avrine_options INTERFACE)
target_compile_options(avrine_options INTERFACE -Wall -Wextra)
if(AVRINE_WERROR)
  target_compile_options(avrine_options INTERFACE -Werror)
endif()
# GCC 12's optimiser warns falsely inside std::string's copies (-Wrestrict) and about engaged
# std::optional members (-Wmaybe-uninitialized) at -O2 and above; both are known faults of that
# version, so optimised builds leave those two out there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(avrine_options INTERFACE
                         "$<$<NOT:$<CONFIG:Debug>>:-Wno-restrict;-Wno-maybe-uninitialized>")
endif()
if(AVRINE_SANITIZE)
  target_compile_options(avrine_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(avrine_options INTERFACE -fsanitize=address,undefined)
endif()
# The test build's shortcuts (scripts/test sets them; the defaults are the plain toolchain's): another
# linker, e.g. lld, links the sanitized programs in a third of the default's time; and programs linked
# as fixed-address executables start without the millions of run-time relocations that the
# sanitizers' check data needs in a position-independent one (every test is a process of its own).
set(AVRINE_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(AVRINE_LINKER)
  target_link_options(avrine_options INTERFACE -fuse-ld=${AVRINE_LINKER})
endif()
option(AVRINE_PIE "Link programs as position-independent executables" ON)
if(NOT AVRINE_PIE)
  target_link_options(avrine_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
target_include_directories(avrine_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_compile_definitions(avrine_options INTERFACE
  AVRINE_VERSION="${PROJECT_VERSION}"
  AVRINE_APP_ID="${AVRINE_APP_ID}"
  AVRINE_HELPER_ID="${AVRINE_HELPER_ID}"
  AVRINE_APP_GROUP="${AVRINE_APP_GROUP}")
# The source folder's path lives in a header of its own, included only where it is used: as a definition on
# every command line it would make every object depend on where the tree was checked out.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/avrine_source_dir.h
     CONTENT "#pragma once\n#define AVRINE_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\"\n")

# avrine_library(NAME [RECURSE] [SOURCES ...] DEPS ...)
# One static library per source folder. Without SOURCES it takes every .cpp of the folder, and with
# RECURSE those of its subfolders too (the window code: one folder per page, one library).
# A folder without sources yet becomes an interface target.
function(avrine_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES AND ARG_RECURSE)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(SORT ARG_SOURCES)
  elseif(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC avrine_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE avrine_options ${ARG_DEPS})
  endif()
endfunction()

# avrine_module(NAME LOADER TARGET SOURCES ... DEPS ...)
# A module of the app's own (platform/process/app_modules.h): a part that needs large libraries only now and
# then, loaded by the library LOADER at its first use. It is NAME.so in <libdir>/avrine once installed, and at
# the same place relative to the programs in a build folder; it exports only its marked entry points.
include(GNUInstallDirs)
file(RELATIVE_PATH AVRINE_BIN_TO_MODULES ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/avrine)
cmake_path(SET AVRINE_MODULE_BUILD_DIR NORMALIZE "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${AVRINE_BIN_TO_MODULES}")
function(avrine_module name)
  cmake_parse_arguments(ARG "" "LOADER" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE avrine_options ${ARG_DEPS})
  target_link_options(${name} PRIVATE LINKER:--as-needed)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                           LIBRARY_OUTPUT_DIRECTORY ${AVRINE_MODULE_BUILD_DIR})
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/avrine)
  # Whatever links the loader can load the module.
  add_dependencies(${ARG_LOADER} ${name})
endfunction()

# avrine_test(NAME [RECURSE] [SOURCES ...] DEPS ... [LONG TEST SECONDS ...])
# One test executable per test folder. Without SOURCES it takes every *_test.cpp of the folder, and with
# RECURSE those of its subfolders too.
# Its tests run one process per suite; LONG names those that take many seconds, with about how many: each
# of them runs alone, before the short ones (see avrine_long_test).
function(avrine_test name)
  cmake_parse_arguments(ARG "RECURSE" "" "SOURCES;DEPS;LONG" ${ARGN})
  if(NOT ARG_SOURCES AND ARG_RECURSE)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    list(SORT ARG_SOURCES)
  elseif(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  # A test folder whose tests are still being written must not break everyone's configure step.
  if(NOT ARG_SOURCES)
    message(STATUS "${name}: no tests yet")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE avrine_options avrine_test_support ${ARG_DEPS} avrine_test_main GTest::gmock)
  # Its tests are listed once it is built and run one process per suite (see AvrineTestGroups.cmake).
  set(environment "AVRINE_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures|AVRINE_BINARY_DIR=${PROJECT_BINARY_DIR}|QT_QPA_PLATFORM=offscreen")
  string(REPLACE ";" "|" long "${ARG_LONG}")
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D OUTPUT=${tests_file} -D NAME=${name}
            "-DLONG=${long}" "-DENVIRONMENT=${environment}" -P ${PROJECT_SOURCE_DIR}/cmake/AvrineTestGroups.cmake
    BYPRODUCTS ${tests_file}
    VERBATIM)
  # A change to the script writes the list again (it runs when the program is linked).
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/AvrineTestGroups.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${tests_file}]==])\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# avrine_long_test(TEST SECONDS): a test that takes many seconds starts before the short ones (ctest
# runs the costliest first), so that on a machine with few cores no long test is left running alone at
# the end. SECONDS is about what the test takes on two busy cores; ctest's record of the last run, once
# there is one, takes its place.
function(avrine_long_test test seconds)
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, in name order.
function(avrine_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
