# Per-identifier statistics and bus load: frames folded per second of CPU.
tvr_add_bench(bench_stats ${CMAKE_CURRENT_LIST_DIR}/bench_stats.cpp)
