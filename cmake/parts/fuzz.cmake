# Fuzz targets, built with clang's libFuzzer when VELMOTH_FUZZ is on:
#   cmake -B build-fuzz -DVELMOTH_FUZZ=ON && ninja -C build-fuzz lnk_fuzz
#   build-fuzz/fuzz/lnk_fuzz -max_total_time=60 build-fuzz/fuzz/lnk_corpus
# The program itself builds with g++; the fuzzed code is kept to the standard library so that
# clang compiles it on its own here, with AddressSanitizer and UndefinedBehaviorSanitizer.
option(VELMOTH_FUZZ "Build the libFuzzer targets with clang" OFF)
if(VELMOTH_FUZZ)
  find_program(VELMOTH_CLANGXX NAMES clang++ clang++-14 REQUIRED)
  set(lnk_fuzz_sources
    ${PROJECT_SOURCE_DIR}/tests/fuzz/lnk_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/standin/lnk_format.cpp)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/fuzz/lnk_fuzz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/fuzz
    COMMAND ${VELMOTH_CLANGXX} -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR}/src ${lnk_fuzz_sources}
            -o ${PROJECT_BINARY_DIR}/fuzz/lnk_fuzz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/fuzz/lnk_corpus
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/tests/platform/lnk_corpus ${PROJECT_BINARY_DIR}/fuzz/lnk_corpus
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/tests/fuzz/lnk_seeds ${PROJECT_BINARY_DIR}/fuzz/lnk_corpus
    DEPENDS ${lnk_fuzz_sources} ${PROJECT_SOURCE_DIR}/src/platform/standin/lnk_format.hpp
    COMMENT "Building the libFuzzer target lnk_fuzz with clang"
    VERBATIM)
  add_custom_target(lnk_fuzz DEPENDS ${PROJECT_BINARY_DIR}/fuzz/lnk_fuzz)
endif()
