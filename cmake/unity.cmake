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
      velmoth_batches(${target} GROUPS)
      # GCC warns when a type of a file's anonymous namespace reaches a template of a header from
      # a file other than the one compiled, which in a batch most files are.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
endfunction()

# The batch files are written here rather than by CMake's UNITY_BUILD, which names each file of a
# batch by its absolute path: a batch's text then differs between two clones of the repository,
# and a compiler cache shared between them (CI's fresh clone) finds it only after running the
# preprocessor. These name their files relative to the batch, the same text in any clone whose
# build tree sits at the same place in it (the presets' trees).
# velmoth_batches(<target> GROUPS | BATCH <n>): the target's .cpp files compile in batches: by
# their UNITY_GROUP (a file in none compiles alone), or <n> at a time in the target's order. As
# in CMake's unity build, a file with compile flags, definitions or include folders of its own
# compiles alone. Written when the whole project is configured (a file's own flags may be set
# after its target).
function(velmoth_batches target)
  get_property(targets GLOBAL PROPERTY VELMOTH_BATCH_TARGETS)
  if(NOT targets)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velmoth_write_all_batches)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMOTH_BATCH_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY VELMOTH_BATCHES ${ARGN})
endfunction()

function(velmoth_write_all_batches)
  get_property(targets GLOBAL PROPERTY VELMOTH_BATCH_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(how ${target} VELMOTH_BATCHES)
    velmoth_write_batches(${target} ${how})
  endforeach()
endfunction()

function(velmoth_write_batches target)
  cmake_parse_arguments(ARG "GROUPS" "BATCH" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(dir ${binary_dir}/CMakeFiles/${target}.dir/batches)
  set(names)
  set(count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    set(alone FALSE)
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                     SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    if(ARG_GROUPS)
      get_source_file_property(name ${path} TARGET_DIRECTORY ${target} UNITY_GROUP)
      if(NOT name)
        continue()
      endif()
    else()
      math(EXPR name "${count} / ${ARG_BATCH}")
      math(EXPR count "${count} + 1")
    endif()
    if(NOT name IN_LIST names)
      list(APPEND names ${name})
      set(members_${name})
    endif()
    list(APPEND members_${name} ${path})
  endforeach()
  foreach(name IN LISTS names)
    set(batch ${dir}/batch_${name}.cpp)
    set(text "// Written by velmoth_batches (cmake/unity.cmake): files of ${target} compiled as one.\n")
    foreach(member IN LISTS members_${name})
      file(RELATIVE_PATH relative ${dir} ${member})
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    set(old "")
    if(EXISTS ${batch})
      file(READ ${batch} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${batch} "${text}")
    endif()
    target_sources(${target} PRIVATE ${batch})
    set_source_files_properties(${members_${name}} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
endfunction()

if(VELMOTH_UNITY_LIBS)
  include(${PROJECT_SOURCE_DIR}/cmake/unity_groups.cmake)
endif()
