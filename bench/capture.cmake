# Capture formats: our candump reader and candump-to-ASC conversion against python-can and
# can-utils on the same 1M-line file, and the window's load of it into the table.
tvr_add_bench(bench_capture_formats ${CMAKE_CURRENT_LIST_DIR}/bench_capture_formats.cpp)
