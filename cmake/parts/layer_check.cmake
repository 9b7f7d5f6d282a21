# The layering holds by construction: each test compiles one deliberately wrong include with
# the include roots of the layer it would break, and passes only when the compiler cannot find
# the header (GCC's words, or clang's). `ctest -L layers` runs them.
function(velmoth_layer_check name layer header)
  set(includes "$<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>")
  add_test(NAME layers.${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++23 -fsyntax-only "-I$<JOIN:${includes},;-I>"
            ${PROJECT_SOURCE_DIR}/cmake/layer_check/${name}.cpp
    COMMAND_EXPAND_LISTS)
  set_tests_properties(layers.${name} PROPERTIES LABELS layers
    PASS_REGULAR_EXPRESSION "${header}: No such file or directory;'${header}' file not found")
endfunction()

velmoth_layer_check(standin_includes_core ${VELMOTH_PLATFORM_BACKEND} core/log.hpp)
velmoth_layer_check(core_includes_standin velmoth_core platform/standin/files_control.hpp)
velmoth_layer_check(core_includes_app velmoth_core app/app_run.hpp)
velmoth_layer_check(base_includes_platform velmoth_base platform/thread.hpp)
