tvr_add_test(tst_wb_winmain LABELS workbench gui SOURCES tst_wb_winmain.cpp)
tvr_add_test(tst_e2e_usb LABELS e2e-usb
             SOURCES tst_e2e_usb.cpp support/GwSim.h support/usb_pty_peer.py
             NEEDS tvr-can-gwsim TIMEOUT 600)
target_compile_definitions(tst_e2e_usb PRIVATE TVR_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

# An end-to-end test of the Ethernet gateway: run by tests/support/netns-run.sh inside its own
# pair of network namespaces, so its broadcasts never leave the machine. Skipped (77) where
# namespaces cannot be made. Same arguments as tvr_add_test.
function(tvr_add_netns_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;NEEDS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE tvrcan Qt6::Test)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TVR_WARNINGS})
    add_test(NAME ${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/netns-run.sh $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(env QT_QPA_PLATFORM=offscreen
            TVR_SETTINGS_DIR=${CMAKE_CURRENT_BINARY_DIR}/settings-${name}
            TVR_GWSIM=$<TARGET_FILE:tvr-can-gwsim>)
    set_tests_properties(${name} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        SKIP_RETURN_CODE 77
        ENVIRONMENT "${env}")
    if(T_NEEDS)
        add_dependencies(${name} ${T_NEEDS})
    endif()
endfunction()

tvr_add_netns_test(tst_e2e_eth LABELS e2e-eth
                   SOURCES tst_e2e_eth.cpp support/GwSim.h support/netns.h
                   NEEDS tvr-can-gwsim TIMEOUT 300)
tvr_add_netns_test(tst_e2e_firmware LABELS e2e-firmware
                   SOURCES tst_e2e_firmware.cpp support/GwSim.h support/netns.h
                   NEEDS tvr-can-gwsim TIMEOUT 300)
