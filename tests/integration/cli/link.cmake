target_link_libraries(${target} PRIVATE rovanta_core Qt6::Core)
# The tests run the programs themselves: the command line against the virtual drive over loopback.
add_dependencies(${target} rovanta-cli rovanta-virtual-drive)
target_compile_definitions(${target} PRIVATE
  ROVANTA_CLI_PROGRAM="$<TARGET_FILE:rovanta-cli>"
  ROVANTA_VIRTUAL_DRIVE_PROGRAM="$<TARGET_FILE:rovanta-virtual-drive>")
# With the workbench built, the same refusals of special files are checked in its --open.
if(TARGET rovanta)
  add_dependencies(${target} rovanta)
  target_compile_definitions(${target} PRIVATE ROVANTA_WORKBENCH_PROGRAM="$<TARGET_FILE:rovanta>")
endif()
