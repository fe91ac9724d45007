# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SendCfg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SendForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TxSchedule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SendLoop.cpp
)
