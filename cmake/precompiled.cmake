# Precompiled headers: the standard and third-party headers nearly every file of a target
# includes (nlohmann/json alone costs about a second per file), parsed once per target instead
# of once per file. Only headers from outside the project go here, so the layer rules (which
# project headers a layer may include) are untouched.
option(VELMOTH_PCH "Precompile the common standard and third-party headers" ON)

set(VELMOTH_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string>
  <string_view> <thread> <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# velmoth_precompile(<target> [TESTS] [PATHS <library>]): TESTS adds GoogleTest and GoogleMock;
# PATHS a build-paths library's header (tests/CMakeLists.txt), whose macros the target's files
# then see (and which the target links). Targets with the same headers share one precompiled
# header, made with the first of them: they compile with the same flags (the libraries with the
# tree's, the tests with the tests' own), and each one made costs about as much as a file.
function(velmoth_precompile target)
  cmake_parse_arguments(ARG "TESTS" "PATHS" "" ${ARGN})
  if(ARG_PATHS)
    target_link_libraries(${target} PRIVATE ${ARG_PATHS})
  endif()
  if(NOT VELMOTH_PCH)
    if(ARG_PATHS)
      target_compile_options(${target} PRIVATE -include build_paths.hpp)
    endif()
    return()
  endif()
  set(headers ${VELMOTH_PCH_HEADERS})
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(ARG_PATHS)
    # A file given with -include before the precompiled header would keep GCC from using it.
    list(APPEND headers <build_paths.hpp>)
  endif()
  string(MAKE_C_IDENTIFIER "VELMOTH_PCH_OF_${ARG_TESTS}_${ARG_PATHS}" key)
  get_property(owner GLOBAL PROPERTY ${key})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY ${key} ${target})
  endif()
endfunction()
