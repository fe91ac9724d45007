# Binary capture formats: Vector BLF (zlib-compressed containers), pcapng and classic pcap.
find_package(ZLIB QUIET)
if(NOT ZLIB_FOUND AND WIN32)
    # MinGW brings no zlib; Qt's own copy serves (its zconf.h prefixes the symbols with z_).
    find_package(Qt6 REQUIRED COMPONENTS ZlibPrivate BundledZLIB)
    add_library(ZLIB::ZLIB INTERFACE IMPORTED)
    target_link_libraries(ZLIB::ZLIB INTERFACE Qt6::ZlibPrivate Qt6::BundledZLIB)
elseif(NOT ZLIB_FOUND)
    find_package(ZLIB REQUIRED)
endif()
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BlfFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PcapFormat.cpp
)
