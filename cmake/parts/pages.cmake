# The pages: built with Vite from web/ into the build folder, then packed by tools/page_pack
# into a generated C++ table (brotli streams, lookup by path, content security policy) that is
# compiled into velmoth_app, so the program and the tests reach it through app/page_bundle.hpp.
#
# The page packages come from `npm ci` in web/ (scripts/setup does it). The page build reruns
# only when a page source, the HTML shells, the build configuration or the installed packages
# change; the generated source is rewritten only when its text changes.

set(VELMOTH_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(VELMOTH_WEB_OUT ${PROJECT_BINARY_DIR}/pages)
set(VELMOTH_WEB_STAMP ${PROJECT_BINARY_DIR}/pages.stamp)
set(VELMOTH_PAGE_TABLE ${PROJECT_BINARY_DIR}/generated/page_bundle_data.cpp)
set(VELMOTH_PAGE_TABLE_STAMP ${PROJECT_BINARY_DIR}/generated/page_bundle_data.stamp)

find_program(NPM_EXECUTABLE npm REQUIRED)
if(NOT EXISTS ${VELMOTH_WEB_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "The page packages are not installed: run scripts/setup (or `npm ci` in web/).")
endif()

file(GLOB_RECURSE VELMOTH_WEB_INPUTS CONFIGURE_DEPENDS
  ${VELMOTH_WEB_DIR}/src/* ${VELMOTH_WEB_DIR}/public/*)
# Page tests are not part of the bundle: editing one must not rebuild the program.
list(FILTER VELMOTH_WEB_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")
file(GLOB VELMOTH_WEB_SHELLS CONFIGURE_DEPENDS ${VELMOTH_WEB_DIR}/*.html)
list(APPEND VELMOTH_WEB_INPUTS ${VELMOTH_WEB_SHELLS}
  ${VELMOTH_WEB_DIR}/package.json ${VELMOTH_WEB_DIR}/package-lock.json
  ${VELMOTH_WEB_DIR}/vite.config.ts ${VELMOTH_WEB_DIR}/tsconfig.json
  ${VELMOTH_WEB_DIR}/node_modules/.package-lock.json)

# The sanitizer tree bundles the same pages as the optimised tree, whose build (CI builds both)
# type-checks them first: it runs the bundler alone, without the type check's quarter-minute.
if(VELMOTH_SANITIZE)
  set(VELMOTH_PAGE_BUILD ${VELMOTH_WEB_DIR}/node_modules/.bin/vite build)
else()
  set(VELMOTH_PAGE_BUILD ${NPM_EXECUTABLE} run --silent build --)
endif()

add_custom_command(
  OUTPUT ${VELMOTH_WEB_STAMP}
  COMMAND ${VELMOTH_PAGE_BUILD} --outDir ${VELMOTH_WEB_OUT} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${VELMOTH_WEB_STAMP}
  WORKING_DIRECTORY ${VELMOTH_WEB_DIR}
  DEPENDS ${VELMOTH_WEB_INPUTS}
  COMMENT "Building the pages"
  VERBATIM)

add_executable(page_pack ${PROJECT_SOURCE_DIR}/tools/page_pack.cpp)
target_link_libraries(page_pack PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

# The table is a byproduct so that Ninja re-checks its time after the step (restat): an
# unchanged page build leaves it untouched and nothing recompiles.
add_custom_command(
  OUTPUT ${VELMOTH_PAGE_TABLE_STAMP}
  BYPRODUCTS ${VELMOTH_PAGE_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND page_pack ${VELMOTH_WEB_OUT} ${VELMOTH_PAGE_TABLE}
  COMMAND ${CMAKE_COMMAND} -E touch ${VELMOTH_PAGE_TABLE_STAMP}
  DEPENDS page_pack ${VELMOTH_WEB_STAMP}
  COMMENT "Packing the pages"
  VERBATIM)
add_custom_target(velmoth_pages DEPENDS ${VELMOTH_PAGE_TABLE_STAMP})

target_sources(velmoth_app PRIVATE ${VELMOTH_PAGE_TABLE})
# Its byte strings run past the 64 KiB that C++ asks a compiler to take, which clang's pedantic
# warnings point out; both compilers take them.
set_source_files_properties(${VELMOTH_PAGE_TABLE} TARGET_DIRECTORY velmoth_app PROPERTIES COMPILE_OPTIONS
  $<$<CXX_COMPILER_ID:Clang>:-Wno-overlength-strings>)
add_dependencies(velmoth_app velmoth_pages)
