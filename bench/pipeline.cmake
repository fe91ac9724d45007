# Receive pipeline: the drain and the re-filter of the real window.
tvr_add_bench(bench_pipeline ${CMAKE_CURRENT_LIST_DIR}/bench_pipeline.cpp)
# The USB line rate, the UDP receive path and the event loop's longest turn through the
# window's step sequences, against the gateway simulator.
foreach(name bench_pipeline_usb bench_pipeline_udp bench_udp_loss soak_udp bench_gui_blocked)
    tvr_add_bench(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_compile_definitions(${name} PRIVATE
        TVR_GWSIM_PATH="$<TARGET_FILE:tvr-can-gwsim>")
    add_dependencies(${name} tvr-can-gwsim)
endforeach()
