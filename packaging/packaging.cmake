# Installation beside the programs' own rules (tvr-can in src/, the command-line tool in cli/):
# the gateway simulator, the menu entry and the icon, then the Debian package built from them.

# --demo starts the simulator found beside the program, so it goes to the same folder.
install(TARGETS tvr-can-gwsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/tvr-can.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon theme files an icon under its pixel size; the size is read from the PNG header
# (width at byte 16, height at byte 20) so a redrawn logo lands in the right folder.
set(TVR_LOGO ${PROJECT_SOURCE_DIR}/src/resources/icons/logo.png)
file(READ ${TVR_LOGO} _png_size OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING "${_png_size}" 0 8 _png_w)
string(SUBSTRING "${_png_size}" 8 8 _png_h)
math(EXPR _png_w "0x${_png_w}")
math(EXPR _png_h "0x${_png_h}")
if(NOT _png_w EQUAL _png_h)
    message(FATAL_ERROR "${TVR_LOGO} is ${_png_w}x${_png_h}; an application icon is square")
endif()
install(FILES ${TVR_LOGO}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_png_w}x${_png_h}/apps
        RENAME tvr-can.png)

set(TVR_PACKAGE_MAINTAINER "Telvoro CAN workbench developers <tvr-can@telvoro.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvr-can)
set(CPACK_PACKAGE_VENDOR Telvoro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CAN bus workbench for USB and Ethernet CAN gateways")
set(CPACK_PACKAGE_DESCRIPTION
    "Desktop program for watching and sending CAN traffic through a USB gateway on a serial
port or an Ethernet gateway on UDP: live frame table, counters, display filters, a burst
sender, capture files in candump, ASC, BLF, TRC, CSV and pcapng formats, and firmware upload
to Ethernet gateways. Also ships a gateway simulator for trying the program without hardware.")
if(TARGET tvr-can-cli)
    string(APPEND CPACK_PACKAGE_DESCRIPTION 
        " The command-line tool tvr-can-cli reaches the same gateways and capture files from scripts.")
endif()
set(CPACK_PACKAGE_CONTACT "${TVR_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TVR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries and the C++ runtime come from the binaries' linked libraries. Qt loads its
# window-system plugin at run time, which no linked-library scan sees: without it no window opens.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The window texts are Chinese; without a CJK font they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
# Other tools that read and write the same capture files.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "can-utils, python3-can")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
