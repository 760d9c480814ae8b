target_link_libraries(${target} PRIVATE rovanta_qt Qt6::Test)
