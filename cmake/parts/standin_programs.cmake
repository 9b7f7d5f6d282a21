# The stand-in machine's System32 programs, built from our sources and copied into the
# machine folder on first use (platform/standin/system32.hpp).
set(VELMOTH_STANDIN_BIN_DIR ${PROJECT_BINARY_DIR}/standin-bin)
add_executable(standin_schtasks ${PROJECT_SOURCE_DIR}/tools/standin/schtasks_main.cpp)
target_link_libraries(standin_schtasks PRIVATE velmoth_lib)
set_target_properties(standin_schtasks PROPERTIES OUTPUT_NAME schtasks
  RUNTIME_OUTPUT_DIRECTORY ${VELMOTH_STANDIN_BIN_DIR})
add_executable(standin_taskkill ${PROJECT_SOURCE_DIR}/tools/standin/taskkill_main.cpp)
target_link_libraries(standin_taskkill PRIVATE velmoth_lib)
set_target_properties(standin_taskkill PROPERTIES OUTPUT_NAME taskkill
  RUNTIME_OUTPUT_DIRECTORY ${VELMOTH_STANDIN_BIN_DIR})
add_executable(standin_shutdown ${PROJECT_SOURCE_DIR}/tools/standin/shutdown_main.cpp)
target_link_libraries(standin_shutdown PRIVATE velmoth_lib)
set_target_properties(standin_shutdown PROPERTIES OUTPUT_NAME shutdown
  RUNTIME_OUTPUT_DIRECTORY ${VELMOTH_STANDIN_BIN_DIR})
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/standin/schtasks.cpp TARGET_DIRECTORY velmoth_lib
  PROPERTIES COMPILE_DEFINITIONS VELMOTH_STANDIN_BIN_DIR="${VELMOTH_STANDIN_BIN_DIR}")
# Built with "all"; tests that start these programs depend on them in their own folder.
# A stand-in coding agent (Claude Code, Codex) that writes session files for tests.
add_executable(standin_coding_agent ${PROJECT_SOURCE_DIR}/tools/standin/coding_agent_main.cpp)
target_link_libraries(standin_coding_agent PRIVATE velmoth_lib)
set_target_properties(standin_coding_agent PROPERTIES OUTPUT_NAME coding_agent
  RUNTIME_OUTPUT_DIRECTORY ${VELMOTH_STANDIN_BIN_DIR})
add_executable(standin_cmd ${PROJECT_SOURCE_DIR}/tools/standin/cmd_main.cpp)
target_link_libraries(standin_cmd PRIVATE velmoth_lib)
set_target_properties(standin_cmd PROPERTIES OUTPUT_NAME cmd RUNTIME_OUTPUT_DIRECTORY ${VELMOTH_STANDIN_BIN_DIR})
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
add_executable(standin_tar ${PROJECT_SOURCE_DIR}/tools/standin/tar_main.cpp)
target_link_libraries(standin_tar PRIVATE velmoth_lib PkgConfig::LIBARCHIVE)
set_target_properties(standin_tar PROPERTIES OUTPUT_NAME tar RUNTIME_OUTPUT_DIRECTORY ${VELMOTH_STANDIN_BIN_DIR})
# The touch-keyboard program, installed into the common files' ink folder on first use.
add_executable(standin_tabtip ${PROJECT_SOURCE_DIR}/tools/standin/tabtip_main.cpp)
target_link_libraries(standin_tabtip PRIVATE velmoth_lib)
set_target_properties(standin_tabtip PROPERTIES OUTPUT_NAME tabtip RUNTIME_OUTPUT_DIRECTORY ${VELMOTH_STANDIN_BIN_DIR})
