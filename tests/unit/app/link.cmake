target_link_libraries(${target} PRIVATE rovanta_app rovanta_virtual_drive Qt6::Test)
