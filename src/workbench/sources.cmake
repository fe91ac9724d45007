# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FrameRow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecvQueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecvThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TabViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Int2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SendCfg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SendForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PktFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureChoice.cpp
)
