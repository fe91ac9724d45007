# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FrontEndPlug.h
    ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureChoice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CoreTexts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TabViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TxListWidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReplayController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinOption.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinAbout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinScan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinBoot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PerIdView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusStatsBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FindBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameViews.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlotWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UiLanguage.cpp
)
