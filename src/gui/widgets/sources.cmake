# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ColumnRatios.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IdleCheckLineEdit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MyLabel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableWidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextCellDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextEdit.cpp
)
