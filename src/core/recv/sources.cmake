# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RecvQueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecvThread.cpp
)
