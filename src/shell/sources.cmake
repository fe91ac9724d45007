# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GClass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrontEndStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinAbout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinOption.cpp
)
