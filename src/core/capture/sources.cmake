# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CaptureFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureReadAhead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CdfFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CandumpFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CandumpLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AscFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CsvFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrcFormat.cpp
)
