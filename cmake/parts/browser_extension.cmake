# The browser extension the native-messaging host answers: its 32-letter identifier, fixed when
# the extension is published. The host refuses every other origin.
set(LARKSPAN_EXTENSION_ID "mdlkfjgaeoblpnhkcejdbihfiemgobpa" CACHE STRING "the browser extension's identifier (32 letters a-p)")
if(NOT LARKSPAN_EXTENSION_ID MATCHES "^[a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p][a-p]$")
  message(FATAL_ERROR "LARKSPAN_EXTENSION_ID must be 32 letters a-p")
endif()
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/shelf/browser_host.cpp PROPERTIES COMPILE_DEFINITIONS
  "LARKSPAN_EXTENSION_ID=\"${LARKSPAN_EXTENSION_ID}\"")
