# Capture reader, number parser and identifier-list parser on arbitrary input. The code
# under test is compiled into each target so that the fuzzer sees its coverage.
set(TVR_WB ${CMAKE_SOURCE_DIR}/src/workbench)
tvr_add_fuzzer(wb_capture_line fuzz_wb_capture_line.cpp ${TVR_WB}/CaptureFile.cpp
               ${TVR_WB}/Int2.cpp ${TVR_WB}/FrameRow.cpp)
tvr_add_fuzzer(wb_int2 fuzz_wb_int2.cpp ${TVR_WB}/Int2.cpp)
tvr_add_fuzzer(wb_idlist fuzz_wb_idlist.cpp ${TVR_WB}/PktFilter.cpp ${TVR_WB}/Int2.cpp
               ${TVR_WB}/FrameRow.cpp)
