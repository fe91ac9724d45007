# Self-test of the gateway simulator: its wire formats checked against hand-made bytes, over
# a real pty and loopback UDP.
tvr_add_test(tst_sim_gwsim LABELS sim SOURCES tst_sim_gwsim.cpp NEEDS tvr-can-gwsim TIMEOUT 120)
