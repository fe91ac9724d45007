# Gateway dialog and firmware dialog against peers played on loopback.
tvr_add_test(tst_dialogs_scan LABELS eth-dialogs SOURCES tst_dialogs_scan.cpp tst_dialogs_peer.h
             TIMEOUT 180)
tvr_add_test(tst_dialogs_boot LABELS eth-dialogs SOURCES tst_dialogs_boot.cpp tst_dialogs_peer.h
             TIMEOUT 120)
