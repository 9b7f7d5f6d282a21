# The program's libraries compile their files in batches (CMake's unity build), as the test
# executables do: a batch parses the common headers and instantiates their templates once for
# several files, which is most of a file's compile time. Which files share a batch is written in
# cmake/unity_groups.cmake by scripts/unity-check, which keeps apart files whose private names
# would meet (anonymous namespaces, file-static functions, macros); a file in no group, such as a
# new one, compiles alone.
option(VELMOTH_UNITY_LIBS "Compile the program's libraries in batches" ON)

# velmoth_unity_group(<name> <file under src/>...): the files compile together, in build order.
function(velmoth_unity_group name)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/src/)
  set_source_files_properties(${ARGN} DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTIES UNITY_GROUP ${name})
endfunction()

# velmoth_unity(<target>...): the targets' grouped files compile in their batches.
function(velmoth_unity)
  if(NOT VELMOTH_UNITY_LIBS)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
      # GCC warns when a type of a file's anonymous namespace reaches a template of a header from
      # a file other than the one compiled, which in a batch most files are.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
endfunction()

if(VELMOTH_UNITY_LIBS)
  include(${PROJECT_SOURCE_DIR}/cmake/unity_groups.cmake)
endif()
