tvr_add_test(tst_wb_winmain LABELS workbench gui SOURCES tst_wb_winmain.cpp)
tvr_add_test(tst_e2e_usb LABELS e2e-usb SOURCES tst_e2e_usb.cpp support/GwSim.h
             NEEDS tvr-can-gwsim TIMEOUT 600)
