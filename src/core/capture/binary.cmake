# Binary capture formats: Vector BLF (zlib-compressed containers), pcapng and classic pcap.
find_package(ZLIB REQUIRED)
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BlfFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PcapFormat.cpp
)
