# The transmit list's cycle accuracy and the replay's start against the Ethernet gateway
# simulator, with the window busy receiving.
tvr_add_bench(bench_txlist ${CMAKE_CURRENT_LIST_DIR}/bench_txlist.cpp)
target_compile_definitions(bench_txlist PRIVATE TVR_GWSIM_PATH="$<TARGET_FILE:tvr-can-gwsim>")
add_dependencies(bench_txlist tvr-can-gwsim)
