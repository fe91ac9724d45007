# USB gateway: the received-bytes decoder, fed in arbitrary chunk sequences.
tvr_add_fuzzer(usb_decoder fuzz_usb_decoder.cpp)
