# The tests of a Windows build, run under wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR)
# in a wine prefix of the build's own, label "windows". The unit tests are the Linux build's
# less those that need a Linux-only facility (the README lists them and why); the end-to-end
# ones drive the Windows programs against the simulator of a Linux build (TVR_LINUX_BUILD).
set(TVR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TVR_LINUX_BUILD "" CACHE PATH "A Linux build of this tree: its simulator and command-line tests")
set(_wine_env "WINEPREFIX=${TVR_WINEPREFIX}" "WINEDEBUG=-all"
              "TVR_QPA_FONTDIR=Z:/usr/share/fonts/truetype/wqy")

# Makes the prefix once (wineboot), before any test uses it; a second run finds it made.
add_test(NAME wine_prefix COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-prefix.sh)
set_tests_properties(wine_prefix PROPERTIES LABELS windows FIXTURES_SETUP wine TIMEOUT 300
    ENVIRONMENT "${_wine_env}")

# tvr_add_test as in CMakeLists.txt, for Windows: the test links the offscreen platform and
# sets its Qt variables itself (support/WineTestEnv.cpp).
# Most of a test's compile time is Qt's headers: one precompiled header serves every test, and
# tests are built with light optimisation (the library they test keeps the build's).
add_library(tvr_wine_test_env OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/support/WineTestEnv.cpp)
target_link_libraries(tvr_wine_test_env PRIVATE tvrcan Qt6::Test)
target_compile_options(tvr_wine_test_env PRIVATE ${TVR_WARNINGS} -O1)
target_precompile_headers(tvr_wine_test_env PRIVATE <QtTest> <QtWidgets> <QtCore>)
function(tvr_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;NEEDS" ${ARGN})
    add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:tvr_wine_test_env>)
    target_link_libraries(${name} PRIVATE tvrcan Qt6::Test)
    qt_import_plugins(${name} INCLUDE Qt6::QOffscreenIntegrationPlugin)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TVR_WARNINGS} -O1)
    target_precompile_headers(${name} REUSE_FROM tvr_wine_test_env)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "windows;${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        FIXTURES_REQUIRED wine
        ENVIRONMENT "${_wine_env};TVR_SETTINGS_DIR=${CMAKE_CURRENT_BINARY_DIR}/settings-${name}")
endfunction()

# Unit tests.
foreach(t shell_settings shell_launcher shell_titles wb_int2 wb_sendcfg wb_sendform wb_pktfilter
          wb_capture wb_winmain txlist table_model table_view table_widgets gui_views stats
          signal_field capture_text option usb_protocol eth_address eth_codec eth_gateway
          firmware_tftp dialogs_scan dialogs_boot)
    tvr_add_test(tst_${t} SOURCES tst_${t}.cpp)
endforeach()
tvr_add_test(tst_dbc SOURCES tst_dbc.cpp support/CliRun.h)
add_dependencies(tst_dbc tvr-can-cli)
set_property(TEST tst_dbc APPEND PROPERTY ENVIRONMENT "TVR_CLI=Z:$<TARGET_FILE:tvr-can-cli>")
tvr_add_test(tst_eth_udp SOURCES tst_eth_udp.cpp TIMEOUT 60)
target_link_libraries(tst_eth_udp PRIVATE ws2_32)
# The Windows facilities themselves (registry, ICMP, adapters, Winsock, the serial port) and
# the two main windows; with a Linux build, against its simulator (support/wine-sim-run.sh).
tvr_add_test(tst_win_platform LABELS platform SOURCES tst_win_platform.cpp support/WineSim.h
             TIMEOUT 120)
tvr_add_test(tst_win_window LABELS e2e-windows SOURCES tst_win_window.cpp support/WineSim.h
             TIMEOUT 300)
if(NOT TVR_LINUX_BUILD)
    message(STATUS "TVR_LINUX_BUILD not set: the Windows tests run without a simulator")
    return()
endif()
set(_gwsim ${TVR_LINUX_BUILD}/tools/tvr-can-gwsim)
# name COM simulators...: the test through wine-sim-run.sh beside those simulators.
function(tvr_win_with_sims name com)
    set(env TVR_WIN_SIM_DIR=${CMAKE_CURRENT_BINARY_DIR}/sims-${name} TVR_WIN_COM=${com})
    set(n 1)
    foreach(simArgs ${ARGN})
        list(APPEND env "TVR_WIN_SIM_${n}=${simArgs}")
        math(EXPR n "${n} + 1")
    endforeach()
    add_test(NAME ${name}_sim
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-sim-run.sh
                     ${CMAKE_CURRENT_BINARY_DIR}/sims-${name} ${_gwsim} $<TARGET_FILE:${name}>)
    get_test_property(${name} LABELS labels)
    get_test_property(${name} ENVIRONMENT base)
    get_test_property(${name} TIMEOUT timeout)
    set_tests_properties(${name}_sim PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
        FIXTURES_REQUIRED wine ENVIRONMENT "${base};${env}")
    # The plain run would only skip what the run beside the simulators does.
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
endfunction()
tvr_win_with_sims(tst_win_platform COM20 "COM20 --usb")
tvr_win_with_sims(tst_win_window COM21 "COM21 --usb"
                  "- --eth --gw ip=127.0.0.2,mac=004.124.022.014.002.151,name=gw-w --port 0 --mon-port 0 --listen 127.0.0.2")

# The Linux tests of the command-line tool, run with the Windows tool in its place.
set(_cli_env ${_wine_env} "TVR_CLI=${CMAKE_CURRENT_SOURCE_DIR}/support/wine-cli.sh"
             "TVR_WIN_CLI=$<TARGET_FILE:tvr-can-cli>" "TVR_GWSIM=${_gwsim}" "QT_QPA_PLATFORM=offscreen")
add_test(NAME win_cli COMMAND ${TVR_LINUX_BUILD}/tests/tst_cli)
set_tests_properties(win_cli PROPERTIES LABELS "windows;e2e-windows" TIMEOUT 600
    FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77 ENVIRONMENT "${_cli_env}")
# Wine makes a program's sockets in the wineserver, so they live in the network namespace the
# wineserver was started in. The namespace test gets a prefix of its own: its wineserver is
# then always one started inside the namespace, never one that another wine test (or a
# prefix's server lingering for a few seconds after its last program) runs outside.
set(_wineprefix_netns ${CMAKE_BINARY_DIR}/wineprefix-netns)
add_test(NAME wine_prefix_netns COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-prefix.sh)
set_tests_properties(wine_prefix_netns PROPERTIES LABELS windows FIXTURES_SETUP wine_netns
    TIMEOUT 300 ENVIRONMENT "WINEPREFIX=${_wineprefix_netns};WINEDEBUG=-all")
list(TRANSFORM _cli_env REPLACE "^WINEPREFIX=.*" "WINEPREFIX=${_wineprefix_netns}"
     OUTPUT_VARIABLE _cli_netns_env)
add_test(NAME win_cli_eth COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/netns-run.sh
                                  ${TVR_LINUX_BUILD}/tests/tst_cli_eth)
set_tests_properties(win_cli_eth PROPERTIES LABELS "windows;e2e-windows" TIMEOUT 600
    FIXTURES_REQUIRED wine_netns SKIP_RETURN_CODE 77 ENVIRONMENT "${_cli_netns_env}")
# Its replay timing is measured at the gateway: another test's load skews it.
set_tests_properties(win_cli PROPERTIES RUN_SERIAL TRUE)
# Captures converted by both builds, byte for byte the same.
add_test(NAME win_convert_identical
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-convert-identical.sh
                 ${TVR_LINUX_BUILD}/cli/tvr-can-cli $<TARGET_FILE:tvr-can-cli>
                 ${CMAKE_CURRENT_BINARY_DIR}/convert-identical)
set_tests_properties(win_convert_identical PROPERTIES LABELS "windows;e2e-windows" TIMEOUT 300
    FIXTURES_REQUIRED wine ENVIRONMENT "${_wine_env}")
