target_link_libraries(${target} PRIVATE rovanta_core rovanta_qt rovanta_virtual_drive Qt6::Test)
# The end-to-end test over loopback UDP runs the program itself.
add_dependencies(${target} rovanta-virtual-drive)
target_compile_definitions(${target} PRIVATE
  ROVANTA_VIRTUAL_DRIVE_PROGRAM="$<TARGET_FILE:rovanta-virtual-drive>")
