target_link_libraries(${target} PRIVATE rovanta_cli rovanta_core)
