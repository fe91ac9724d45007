# Instrumented copies of the code under test, as in eth.cmake.
set(TVR_ETH_DIR ${PROJECT_SOURCE_DIR}/src/core/eth)
tvr_add_fuzzer(firmware_replies fuzz_firmware_replies.cpp
    ${TVR_ETH_DIR}/TftpProtocol.cpp ${TVR_ETH_DIR}/TftpUpload.cpp ${TVR_ETH_DIR}/Utf8Text.cpp)
