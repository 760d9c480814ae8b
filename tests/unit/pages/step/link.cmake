target_link_libraries(${target} PRIVATE rovanta_page_step rovanta_virtual_drive Qt6::Test)
