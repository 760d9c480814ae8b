target_link_libraries(${target} PRIVATE rovanta_core)
