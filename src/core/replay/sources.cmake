# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ReplayEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReplaySource.cpp
)
