# One target per capture reader, built from one source: TVR_FUZZ_FORMAT names the format.
# The code under test is compiled into each target so that the fuzzer sees its coverage.
set(TVR_CAPTURE_DIR ${PROJECT_SOURCE_DIR}/src/core/capture)
set(TVR_CORE ${PROJECT_SOURCE_DIR}/src/core)
foreach(format Cdf Candump Asc Csv Trc)
    string(TOLOWER ${format} lower)
    tvr_add_fuzzer(capture_${lower} fuzz_capture_reader.cpp
        ${TVR_CAPTURE_DIR}/CaptureFormat.cpp ${TVR_CAPTURE_DIR}/CaptureText.cpp
        ${TVR_CAPTURE_DIR}/CdfFormat.cpp ${TVR_CAPTURE_DIR}/CandumpFormat.cpp
        ${TVR_CAPTURE_DIR}/AscFormat.cpp ${TVR_CAPTURE_DIR}/CsvFormat.cpp
        ${TVR_CAPTURE_DIR}/TrcFormat.cpp
        ${TVR_CORE}/capture/CaptureFile.cpp ${TVR_CORE}/FrameRow.cpp
        ${TVR_CORE}/filter/Int2.cpp)
    target_compile_definitions(fuzz_capture_${lower} PRIVATE TVR_FUZZ_FORMAT=${format})
endforeach()
