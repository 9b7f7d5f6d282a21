# desk_picture: writes the simulated desktop's picture to a PNG (tools/desk_picture.cpp).
add_executable(desk_picture ${PROJECT_SOURCE_DIR}/tools/desk_picture.cpp)
target_link_libraries(desk_picture PRIVATE velmoth_lib)
set_target_properties(desk_picture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# desk_view: the live view of the running program's desk (`desk view`, tools/desk_view.hpp), a
# library of its own so that the tests reach its input forwarding.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(desk_view STATIC ${PROJECT_SOURCE_DIR}/tools/desk_view.cpp ${PROJECT_SOURCE_DIR}/tools/desk_view_input.cpp
  ${PROJECT_SOURCE_DIR}/tools/desk_view_page.cpp)
target_include_directories(desk_view PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(desk_view PUBLIC velmoth_lib PkgConfig::CPP_HTTPLIB)

# desk: drives and pictures the running program's desk through its control endpoint (tools/desk.cpp).
add_executable(desk ${PROJECT_SOURCE_DIR}/tools/desk.cpp)
target_link_libraries(desk PRIVATE velmoth_lib desk_view)
set_target_properties(desk PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
