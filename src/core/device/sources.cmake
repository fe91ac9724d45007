# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EthGatewayDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GatewayDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UsbGatewayDevice.cpp
)
