# USB gateway: decoder throughput.
tvr_add_bench(bench_usb_decode bench_usb_decode.cpp)
