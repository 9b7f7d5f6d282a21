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

# velmoth_precompile(<target> [TESTS]): TESTS adds GoogleTest and GoogleMock.
function(velmoth_precompile target)
  if(NOT VELMOTH_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(headers ${VELMOTH_PCH_HEADERS})
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
