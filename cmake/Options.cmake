# Build options: sanitizers, fuzzing, tests and benchmarks in one place.
option(SOLVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SOLVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(SOLVANE_TESTS "Build the unit and scene tests" ON)
option(SOLVANE_BENCH "Build the benchmarks" ON)

if(SOLVANE_SANITIZE)
  # g++ 12 reports false -Wrestrict overlaps in inlined std::string code under ASan.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -Wno-error=restrict)
  add_link_options(-fsanitize=address,undefined)
endif()

if(SOLVANE_FUZZ)
  # Every object gets coverage instrumentation; only the fuzz targets link the libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(solvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
