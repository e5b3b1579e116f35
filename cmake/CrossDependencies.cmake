# For the Windows cross-build: the header-only libraries come from the build machine's Debian
# packages through a folder that holds only them (never /usr/include itself, whose C headers would
# shadow mingw's), and GoogleTest is built from Debian's source package.
set(cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${cross_include})
foreach(dir boost nlohmann)
  if(NOT EXISTS ${cross_include}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${cross_include}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cross_include}
                                                INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${cross_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                              ${cross_include})
set(Boost_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)

if(TERVANE_BUILD_TESTS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(GTest_FOUND TRUE)
endif()
