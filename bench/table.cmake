# Frame table append rate into a full ring with a real view.
tvr_add_bench(bench_table bench_table.cpp)
