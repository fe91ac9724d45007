# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MyDateTime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Titles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LauncherLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DemoGateway.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrontEndMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Launcher.cpp
)
