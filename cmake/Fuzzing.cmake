# Fuzz targets define LLVMFuzzerTestOneInput. With clang and TERVANE_FUZZ=ON they become libFuzzer
# programs; otherwise they link a small replay driver and run as a unit test over their seed corpus
# plus deterministic pseudo-random inputs, so every build still compiles and exercises them. A
# replay whose seed folder is missing or empty fails.
option(TERVANE_FUZZ "Build libFuzzer programs (needs clang)" OFF)
set(TERVANE_FUZZ_DRIVER ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_driver.cpp)
if(TERVANE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The libraries under test need the coverage instrumentation too, not only the fuzz programs.
  # (Build only the *_fuzz targets in such a build: scripts/fuzz does.)
  # Undefined behaviour stops the program like a crash, so libFuzzer keeps the input that caused it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(tervane_fuzz_target name source corpus_dir)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(TERVANE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                                           -fno-sanitize-recover=undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                        -fno-sanitize-recover=undefined)
  else()
    target_sources(${name} PRIVATE ${TERVANE_FUZZ_DRIVER})
    add_test(NAME ${name}_replay COMMAND ${name} ${corpus_dir})
    set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 300)
  endif()
endfunction()
