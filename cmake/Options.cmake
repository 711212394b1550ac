# Build options: sanitizers, fuzzing, tests, benchmarks and warnings as errors in one place.
option(SOLVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SOLVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(SOLVANE_TESTS "Build the unit and scene tests" ON)
option(SOLVANE_BENCH "Build the benchmarks" ON)
# Developers and CI keep warnings fatal; a player building only to play turns this off, so that a
# newer compiler's new warning does not stand between them and the game.
option(SOLVANE_WERROR "Treat compiler warnings as errors" ON)

# "Sanitize": the sanitizer build's optimisation. -O1 compiles much faster than -O2 and keeps the
# stack traces exact; line tables are all the sanitizers' reports need and keep the binaries small.
# Plain variables, since project() has already put empty cache entries for a custom build type.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_C_FLAGS_SANITIZE "-O1 -gline-tables-only")
  set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -gline-tables-only")
else()
  set(CMAKE_C_FLAGS_SANITIZE "-O1 -g1")
  set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g1")
endif()

if(SOLVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports false -Wrestrict overlaps in inlined std::string code under ASan.
    add_compile_options(-Wno-error=restrict)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()

if(SOLVANE_FUZZ)
  # Everything runs under ASan and UBSan; the engine and the fuzz targets also carry the coverage
  # instrumentation that guides the fuzzer (solvane_fuzz_coverage), and only the fuzz targets link
  # the libFuzzer main. Tests and tools in the same build are left without it: it would only slow
  # them down.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Lets decoders skip checks that mutated inputs could almost never pass (PNG checksums), so
  # that mutations reach the fields behind them.
  add_compile_definitions(SOLVANE_FUZZ_BUILD)
endif()

function(solvane_fuzz_coverage target)
  if(SOLVANE_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

function(solvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(SOLVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
