# Capture reader, number parser and identifier-list parser on arbitrary input. The code
# under test is compiled into each target so that the fuzzer sees its coverage.
set(TVR_CORE ${CMAKE_SOURCE_DIR}/src/core)
tvr_add_fuzzer(wb_capture_line fuzz_wb_capture_line.cpp ${TVR_CORE}/capture/CaptureFile.cpp
               ${TVR_CORE}/filter/Int2.cpp ${TVR_CORE}/FrameRow.cpp)
tvr_add_fuzzer(wb_int2 fuzz_wb_int2.cpp ${TVR_CORE}/filter/Int2.cpp)
tvr_add_fuzzer(wb_idlist fuzz_wb_idlist.cpp ${TVR_CORE}/filter/PktFilter.cpp ${TVR_CORE}/filter/Int2.cpp
               ${TVR_CORE}/FrameRow.cpp)
