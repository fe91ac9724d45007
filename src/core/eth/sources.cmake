# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscoveryScan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EthAddress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EthFrameCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GatewayProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TftpProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TftpUpload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UdpEndpoint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Utf8Text.cpp
)
