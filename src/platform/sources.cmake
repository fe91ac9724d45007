# Files of this folder, listed explicitly: the shared ones, then one implementation per system.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Diag.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleRule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdapterCombo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreciseWait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LargeMemory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UdpSocket.cpp
)
if(WIN32)
    set(_tvr_system win)
    list(APPEND TVR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/WinError_win.cpp)
else()
    set(_tvr_system posix)
endif()
foreach(facility SerialPort Console SettingsBackend UdpSocket AdapterList IcmpEcho TextCodec)
    list(APPEND TVR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${facility}_${_tvr_system}.cpp)
endforeach()
