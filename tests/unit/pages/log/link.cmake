target_link_libraries(${target} PRIVATE rovanta_page_log Qt6::Test)
