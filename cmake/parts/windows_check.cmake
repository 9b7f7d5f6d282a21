# The layers above the platform (base, core, the subsystems, the application) are the same files
# on Windows. `ctest -L layers` holds them to it:
#   layers.windows_compile   every file of those layers compiles for Windows with mingw-w64, in
#                            the batches the tree compiles them in, each beside windows.h (which
#                            is what the platform's vocabulary must survive), against Debian's
#                            headers of the third-party libraries and nothing else of the host's;
#                            it fails on any error
#   layers.no_system_tests   none of their files, nor a platform header, asks which system it is
#                            built for
include(${PROJECT_SOURCE_DIR}/cmake/windows_target.cmake)

add_test(NAME layers.no_system_tests
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/windows_check/no_system_tests.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(layers.no_system_tests PROPERTIES LABELS layers)

set(VELMOTH_WINDOWS_CHECK_DIR ${PROJECT_BINARY_DIR}/windows_check)
find_program(VELMOTH_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT VELMOTH_MINGW_CXX)
  add_test(NAME layers.windows_compile COMMAND ${CMAKE_COMMAND} -E echo
    "layers.windows_compile: x86_64-w64-mingw32-g++-posix is not installed (scripts/install-deps)")
  set_tests_properties(layers.windows_compile PROPERTIES LABELS layers SKIP_REGULAR_EXPRESSION "not installed")
  return()
endif()

# The third-party headers, each a link to Debian's copy, found in the host compiler's own include
# folders (less its C++ library's and its compiler's).
set(velmoth_host_includes ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
list(FILTER velmoth_host_includes EXCLUDE REGEX "/c\\+\\+/|/gcc/|/clang/|/llvm")
file(REMOVE_RECURSE ${VELMOTH_WINDOWS_CHECK_DIR}/include)
file(MAKE_DIRECTORY ${VELMOTH_WINDOWS_CHECK_DIR}/include)
foreach(entry IN LISTS VELMOTH_WINDOWS_HEADER_ONLY VELMOTH_WINDOWS_LIBRARY_HEADERS)
  unset(velmoth_header_dir)
  find_path(velmoth_header_dir NAMES ${entry} PATHS ${velmoth_host_includes} NO_DEFAULT_PATH NO_CACHE REQUIRED)
  cmake_path(APPEND velmoth_header_dir ${entry})
  file(CREATE_LINK ${velmoth_header_dir} ${VELMOTH_WINDOWS_CHECK_DIR}/include/${entry} SYMBOLIC)
endforeach()

# The flags: the tree's warnings (and, as its batches have, no warning for a type of a file's
# anonymous namespace that a header's template meets), the application's include roots (those of the tree only: the host's folders stay
# out), its definitions (less the host's link of fmt as a shared library: fmt is header-only
# there) and the Windows target's. One argument a line, quoted for GCC's @file.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" velmoth_binary_dir_pattern "${PROJECT_BINARY_DIR}")
set(velmoth_includes
  "$<FILTER:$<TARGET_PROPERTY:velmoth_app,INCLUDE_DIRECTORIES>,INCLUDE,^${velmoth_binary_dir_pattern}/>")
# fmt's format strings are checked at compile time by the tree's own build already; checked at
# run time here (FMT_CONSTEVAL empty), a file compiles in about three quarters of the time.
set(velmoth_definitions "$<FILTER:$<TARGET_PROPERTY:velmoth_app,COMPILE_DEFINITIONS>,EXCLUDE,^FMT_SHARED$>"
  ${VELMOTH_WINDOWS_DEFINITIONS} ${VELMOTH_WINDOWS_HEADER_DEFINITIONS} FMT_CONSTEVAL=)
set(velmoth_options "")
foreach(option IN LISTS VELMOTH_WINDOWS_COMPILE_OPTIONS)
  string(APPEND velmoth_options "'${option}'\n")
endforeach()
file(GENERATE OUTPUT ${VELMOTH_WINDOWS_CHECK_DIR}/flags.rsp CONTENT
"'-std=c++23'
${velmoth_options}'-Wall'
'-Wextra'
'-Wpedantic'
'-Wno-subobject-linkage'
'-D$<JOIN:${velmoth_definitions},'
'-D>'
'-I$<JOIN:${velmoth_includes},'
'-I>'
'-isystem'
'${VELMOTH_WINDOWS_CHECK_DIR}/include'
'-include'
'winsock2.h'
'-include'
'windows.h'
")

# The units: what the tree compiles of those layers (the batches and the files that compile
# alone), known once every batch is written. Generated files (the page bundle's bytes) are data.
function(velmoth_windows_check_units)
  set(units ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
  foreach(target IN ITEMS velmoth_base velmoth_core ${VELMOTH_SUBSYSTEMS} velmoth_app)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      get_source_file_property(header_only ${path} TARGET_DIRECTORY ${target} HEADER_FILE_ONLY)
      get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
      if(NOT header_only AND NOT generated)
        list(APPEND units ${path})
      endif()
    endforeach()
  endforeach()
  list(JOIN units "\n" text)
  file(CONFIGURE OUTPUT ${VELMOTH_WINDOWS_CHECK_DIR}/units.txt CONTENT "${text}\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velmoth_windows_check_units)

# Two compiles at a time: CI's machine has two cores, and ctest runs other tests beside it.
add_test(NAME layers.windows_compile
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/windows_check/compile.sh ${VELMOTH_MINGW_CXX}
          ${VELMOTH_WINDOWS_CHECK_DIR}/flags.rsp ${VELMOTH_WINDOWS_CHECK_DIR}/units.txt
          ${VELMOTH_WINDOWS_CHECK_DIR}/objects 2)
set_tests_properties(layers.windows_compile PROPERTIES LABELS layers PROCESSORS 2 TIMEOUT 1800)
