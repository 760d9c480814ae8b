target_link_libraries(${target} PRIVATE rovanta_core rovanta_qt rovanta_virtual_drive Qt6::Test)
