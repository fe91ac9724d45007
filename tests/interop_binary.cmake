# Binary capture formats read and written by the other tools: python3-can's BLF reader and
# writer, tshark and editcap for pcapng and pcap.
tvr_add_test(tst_interop_binary LABELS interop
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interop_binary.cpp)
