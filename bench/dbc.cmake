# DBC decoding and reading speed.
tvr_add_bench(bench_dbc ${CMAKE_CURRENT_LIST_DIR}/bench_dbc.cpp)
