target_link_libraries(${target} PRIVATE rovanta_ui_gauges Qt6::Test)
