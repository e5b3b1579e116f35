# How ctest judges the project's tests, and the sanitizer build.

# AddressSanitizer and UndefinedBehaviorSanitizer over everything the build compiles; any report
# ends the program (scripts/test runs the unit and integration tests in such a build).
option(TERVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TERVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # For tests of a Qt Quick window: memory errors still end the program, leaks are not looked for
  # (Qt's own scene graph keeps allocations past its windows; see the tests that set it).
  set(TERVANE_GUI_ASAN_OPTIONS
      "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:detect_stack_use_after_return=0")
else()
  set(TERVANE_GUI_ASAN_OPTIONS "")
endif()

# In CI (CI=true) every test must run: a test that skips fails instead.
if("$ENV{CI}" STREQUAL "true")
  set(TERVANE_IN_CI ON)
else()
  set(TERVANE_IN_CI OFF)
endif()

# gtest_discover_tests marks a test "skipped" when "[  SKIPPED ]" appears anywhere in its output
# (a child's output too), and ctest lets a skip win over a failure; ctest also adds regular
# expressions up rather than replacing them. So before ctest reads the discovered list, a small
# script swaps that expression for GoogleTest's own summary of a skipped test, which it prints only
# when the test's result is "skipped" (never after a failure); in CI that summary is a failure.
set(tervane_gtest_default_skip [=[SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]]=])
set(tervane_gtest_skip_summary [=[[==[\[  SKIPPED \] 1 test, listed below]==]]=])
if(TERVANE_IN_CI)
  set(tervane_gtest_skip_policy "FAIL_REGULAR_EXPRESSION ${tervane_gtest_skip_summary}")
else()
  set(tervane_gtest_skip_policy "SKIP_REGULAR_EXPRESSION ${tervane_gtest_skip_summary}")
endif()

# gtest_discover_tests with the skip policy above; same arguments.
function(tervane_discover_tests target)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}[1]_tests.cmake")
  set(policy_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_skip_policy.cmake")
  file(
    WRITE ${policy_script}
    "if(EXISTS [==[${list_file}]==])\n"
    "  file(READ [==[${list_file}]==] tests)\n"
    "  string(REPLACE [===[${tervane_gtest_default_skip}]===] [===[${tervane_gtest_skip_policy}]===] "
    "adjusted \"\${tests}\")\n"
    "  if(NOT adjusted STREQUAL tests)\n"
    "    file(WRITE [==[${list_file}]==] \"\${adjusted}\")\n"
    "  endif()\n"
    "endif()\n")
  # Runs before the include file that gtest_discover_tests adds next.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${policy_script})
  gtest_discover_tests(${target} ${ARGN})
endfunction()

# A whole GoogleTest program registered as one ctest test (its own main, a wrapper script, wine):
# its exit status says nothing of skips, so in CI the closing summary of skipped tests fails it.
# Outside CI a skip inside stays a pass, as a skip could otherwise hide a failure of the same run.
function(tervane_whole_program_test)
  if(TERVANE_IN_CI)
    set_property(TEST ${ARGN} APPEND
                 PROPERTY FAIL_REGULAR_EXPRESSION [=[\[  SKIPPED \] [0-9]+ tests?, listed below]=])
  endif()
endfunction()
