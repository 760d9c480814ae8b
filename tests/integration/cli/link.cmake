target_link_libraries(${target} PRIVATE rovanta_core Qt6::Core)
# The tests run the programs themselves: the command line against the virtual drive over loopback.
add_dependencies(${target} rovanta-cli rovanta-virtual-drive)
target_compile_definitions(${target} PRIVATE
  ROVANTA_CLI_PROGRAM="$<TARGET_FILE:rovanta-cli>"
  ROVANTA_VIRTUAL_DRIVE_PROGRAM="$<TARGET_FILE:rovanta-virtual-drive>")
