target_link_libraries(${target} PRIVATE rovanta_app Qt6::Test)
