# Replay of a capture file from the real window against the USB gateway simulator.
tvr_add_test(tst_e2e_replay LABELS e2e-usb SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_replay.cpp
             ${CMAKE_CURRENT_LIST_DIR}/support/GwSim.h NEEDS tvr-can-gwsim TIMEOUT 300)
# Its arrival spans are timing figures: another test's load on a two-core machine skews them.
set_tests_properties(tst_e2e_replay PROPERTIES RUN_SERIAL TRUE)
