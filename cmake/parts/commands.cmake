# The command dispatcher's tables, generated from src/core/commands.table (one source for the
# name lookup, the argument readers and the list the tests walk). The same generator writes the
# pages' command names and argument types into web/src/shared/commands_gen.ts; that file is
# committed, so the pages build and test on a fresh clone without a native build, and the test
# commands_ts_current (tests/CMakeLists.txt) fails while it does not match the table. After a
# change to the table: python3 cmake/gen_commands.py src/core/commands.table --ts <that file>.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VELMOTH_COMMANDS_TABLE ${PROJECT_SOURCE_DIR}/src/core/commands.table)
set(VELMOTH_COMMANDS_GEN ${PROJECT_SOURCE_DIR}/cmake/gen_commands.py)
set(VELMOTH_COMMANDS_OUT ${PROJECT_BINARY_DIR}/generated/core)
set(VELMOTH_COMMANDS_TS ${PROJECT_SOURCE_DIR}/web/src/shared/commands_gen.ts)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMOTH_COMMANDS_TABLE} ${VELMOTH_COMMANDS_GEN})

# At configure time, so the headers exist before any target compiles...
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${VELMOTH_COMMANDS_GEN} ${VELMOTH_COMMANDS_TABLE} ${VELMOTH_COMMANDS_OUT}
  RESULT_VARIABLE velmoth_commands_rc)
if(NOT velmoth_commands_rc EQUAL 0)
  message(FATAL_ERROR "generating the command table failed")
endif()

# ...and again whenever the table or the generator changes.
add_custom_command(
  OUTPUT ${VELMOTH_COMMANDS_OUT}/commands_gen.hpp ${VELMOTH_COMMANDS_OUT}/commands_gen_dispatch.inc
  COMMAND ${Python3_EXECUTABLE} ${VELMOTH_COMMANDS_GEN} ${VELMOTH_COMMANDS_TABLE} ${VELMOTH_COMMANDS_OUT}
  DEPENDS ${VELMOTH_COMMANDS_TABLE} ${VELMOTH_COMMANDS_GEN}
  COMMENT "Generating the command table")
add_custom_target(velmoth_commands_gen DEPENDS
  ${VELMOTH_COMMANDS_OUT}/commands_gen.hpp ${VELMOTH_COMMANDS_OUT}/commands_gen_dispatch.inc)
add_dependencies(velmoth_core velmoth_commands_gen)
