# Registers one CTest test per GoogleTest suite of a test executable, found
# when CTest runs (the executable lists its tests). The cases of a suite run
# in one process: starting a sanitized test process costs about a second,
# which over every single case was most of the suite's time.
#
#   brelloquin_add_gtest_suites(<target> [ENVIRONMENT <VAR=value>...])
function(brelloquin_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(environment "")
  foreach(variable IN LISTS ARG_ENVIRONMENT)
    string(APPEND environment " [==[${variable}]==]")
  endforeach()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(_brelloquin_suite_exe \"$<TARGET_FILE:${target}>\")
set(_brelloquin_suite_target \"${target}\")
set(_brelloquin_suite_env${environment})
set(_brelloquin_suite_cmake \"${CMAKE_COMMAND}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/GTestSuitesAdd.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
