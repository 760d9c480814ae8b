target_link_libraries(${target} PRIVATE rovanta_ui Qt6::Test)
