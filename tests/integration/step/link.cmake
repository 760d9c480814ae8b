target_link_libraries(${target} PRIVATE rovanta_core rovanta_virtual_drive)
