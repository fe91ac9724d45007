# Per-identifier statistics, bus load, time column modes, frame search and signal fields:
# QtCore only.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/IdStats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusLoad.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeColumn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PerIdModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignalField.cpp
)
