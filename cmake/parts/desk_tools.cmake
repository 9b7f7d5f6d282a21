# desk_picture: writes the simulated desktop's picture to a PNG (tools/desk_picture.cpp).
add_executable(desk_picture ${PROJECT_SOURCE_DIR}/tools/desk_picture.cpp)
target_link_libraries(desk_picture PRIVATE velmoth_lib)
set_target_properties(desk_picture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
