target_link_libraries(${target} PRIVATE rovanta_page_viewer Qt6::Test)
