# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PktFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Int2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CandumpFilter.cpp
)
