# USB gateway: the received-bytes decoder, fed in arbitrary chunk sequences. The decoder's
# source is compiled into the target so that the fuzzer sees its coverage.
tvr_add_fuzzer(usb_decoder fuzz_usb_decoder.cpp ${CMAKE_SOURCE_DIR}/src/core/usb/UsbProtocol.cpp)
