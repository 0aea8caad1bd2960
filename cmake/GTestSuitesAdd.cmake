# Runs inside CTest: lists the suites of one test executable and adds a test
# for each. Inputs: _brelloquin_suite_exe, _brelloquin_suite_target,
# _brelloquin_suite_env (VAR=value list), _brelloquin_suite_cmake.
if(NOT EXISTS "${_brelloquin_suite_exe}")
  add_test("${_brelloquin_suite_target}_NOT_BUILT" "${_brelloquin_suite_exe}")
  return()
endif()
execute_process(
  COMMAND "${_brelloquin_suite_cmake}" -E env ${_brelloquin_suite_env}
          "${_brelloquin_suite_exe}" --gtest_list_tests
  OUTPUT_VARIABLE _brelloquin_suite_list
  ERROR_VARIABLE _brelloquin_suite_errors
  RESULT_VARIABLE _brelloquin_suite_result
  TIMEOUT 120)
if(NOT _brelloquin_suite_result EQUAL 0)
  # Listing failed: one failing test shows why instead of silently no tests.
  add_test("${_brelloquin_suite_target}_LIST_FAILED" "${_brelloquin_suite_exe}" --gtest_list_tests)
  set_tests_properties("${_brelloquin_suite_target}_LIST_FAILED" PROPERTIES ENVIRONMENT "${_brelloquin_suite_env}")
  return()
endif()
string(REPLACE "\n" ";" _brelloquin_suite_lines "${_brelloquin_suite_list}")
foreach(_line IN LISTS _brelloquin_suite_lines)
  # Suite lines start in the first column and end with a point, perhaps
  # followed by a comment naming the type parameter.
  if(_line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    add_test("${_suite}" "${_brelloquin_suite_exe}" "--gtest_filter=${_suite}.*")
    set_tests_properties("${_suite}" PROPERTIES ENVIRONMENT "${_brelloquin_suite_env}")
  endif()
endforeach()
