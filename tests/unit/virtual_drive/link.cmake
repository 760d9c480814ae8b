target_link_libraries(${target} PRIVATE rovanta_virtual_drive)
