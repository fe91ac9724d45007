# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Diag.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Console.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UdpSocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdapterList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IcmpEcho.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreciseWait.cpp
)
