# USB gateway: protocol codec, serial-port facility and connection workflow.
tvr_add_test(tst_usb_protocol LABELS usb SOURCES tst_usb_protocol.cpp TIMEOUT 120)
tvr_add_test(tst_usb_device LABELS usb SOURCES tst_usb_device.cpp TIMEOUT 120)
target_link_libraries(tst_usb_device PRIVATE util)
# Both gateway devices, as the command line drives them, against the simulator.
tvr_add_test(tst_gateway_device LABELS usb eth SOURCES tst_gateway_device.cpp support/GwSim.h
             NEEDS tvr-can-gwsim TIMEOUT 300)
