# Capture reader, number parser and identifier-list parser on arbitrary input.
tvr_add_fuzzer(wb_capture_line ${CMAKE_CURRENT_LIST_DIR}/fuzz_wb_capture_line.cpp)
tvr_add_fuzzer(wb_int2 ${CMAKE_CURRENT_LIST_DIR}/fuzz_wb_int2.cpp)
tvr_add_fuzzer(wb_idlist ${CMAKE_CURRENT_LIST_DIR}/fuzz_wb_idlist.cpp)
