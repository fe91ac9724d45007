# Firmware upgrade: TFTP packets and upload machine, boot probe, ICMP echo.
tvr_add_test(tst_firmware_tftp LABELS firmware SOURCES tst_firmware_tftp.cpp)
tvr_add_test(tst_firmware_icmp LABELS firmware SOURCES tst_firmware_icmp.cpp TIMEOUT 60)
