# Binary capture readers (BLF, pcapng and classic pcap) on arbitrary bytes. The reader under
# test is compiled into its target so that the fuzzer sees its coverage.
set(TVR_CAPTURE ${CMAKE_SOURCE_DIR}/src/core/capture)
tvr_add_fuzzer(capture_blf fuzz_capture_blf.cpp fuzz_capture_check.h ${TVR_CAPTURE}/BlfFormat.cpp)
tvr_add_fuzzer(capture_pcap fuzz_capture_pcap.cpp fuzz_capture_check.h
               ${TVR_CAPTURE}/PcapFormat.cpp)
