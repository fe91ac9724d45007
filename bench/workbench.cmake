# Capture file save and load of a million rows.
tvr_add_bench(bench_capture ${CMAKE_CURRENT_LIST_DIR}/bench_capture.cpp)
