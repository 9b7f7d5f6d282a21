# desk_picture: writes the simulated desktop's picture to a PNG (tools/desk_picture.cpp).
add_executable(desk_picture ${PROJECT_SOURCE_DIR}/tools/desk_picture.cpp)
target_link_libraries(desk_picture PRIVATE velmoth_lib)
set_target_properties(desk_picture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# desk: drives and pictures the running program's desk through its control endpoint (tools/desk.cpp).
add_executable(desk ${PROJECT_SOURCE_DIR}/tools/desk.cpp)
target_link_libraries(desk PRIVATE velmoth_lib)
set_target_properties(desk PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
