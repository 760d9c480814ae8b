target_link_libraries(${target} PRIVATE rovanta_ui_charts Qt6::Test)
