# Builds the engine, its unit tests and the runner's Qt-free Windows pieces for Windows with
# mingw-w64 as part of the normal build, and runs those tests under wine64, so the Windows-only
# files are compiled and exercised every time.
find_program(TERVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
set(TERVANE_WINE /usr/lib/wine/wine64)
option(TERVANE_WINDOWS_CROSS "Cross-build the engine for Windows and test it under wine" ON)

# Outside CI a machine without the cross compiler or wine builds without the Windows half; in CI
# (TestPolicy.cmake) that would silently drop the Windows tests, so it stops the configure step.
if(TERVANE_WINDOWS_CROSS AND TERVANE_IN_CI AND (NOT TERVANE_MINGW_CXX OR NOT EXISTS ${TERVANE_WINE}))
  message(FATAL_ERROR "The Windows cross build needs x86_64-w64-mingw32-g++-posix and ${TERVANE_WINE} "
                      "(scripts/install-deps installs them); CI must not skip it.")
endif()

if(TERVANE_WINDOWS_CROSS AND TERVANE_MINGW_CXX AND EXISTS ${TERVANE_WINE})
  include(ExternalProject)
  set(windows_binary ${CMAKE_BINARY_DIR}/windows)
  ExternalProject_Add(
    engine_windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_binary}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
               -DCMAKE_BUILD_TYPE=Release -DTERVANE_BUILD_APP=OFF
               -DTERVANE_BUILD_TESTS=${TERVANE_BUILD_TESTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  if(TERVANE_BUILD_TESTS)
    add_test(NAME engine_windows_unit_tests
             COMMAND ${TERVANE_WINE} ${windows_binary}/engine/tests/engine_unit_tests.exe)
    add_test(NAME runner_windows_unit_tests
             COMMAND ${TERVANE_WINE} ${windows_binary}/runner/windows/runner_windows_tests.exe)
    set_tests_properties(
      engine_windows_unit_tests runner_windows_unit_tests
      PROPERTIES LABELS unit TIMEOUT 600
                 ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
    tervane_whole_program_test(engine_windows_unit_tests runner_windows_unit_tests)
  endif()
endif()
