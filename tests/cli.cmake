# The command-line tool end to end: USB on a pseudo-terminal and the commands without a gateway
# here; the Ethernet commands inside network namespaces (tst_cli_eth).
tvr_add_test(tst_cli LABELS cli SOURCES tst_cli.cpp support/GwSim.h support/CliRun.h
             NEEDS tvr-can-gwsim tvr-can-cli TIMEOUT 300)
set_property(TEST tst_cli APPEND PROPERTY ENVIRONMENT "TVR_CLI=$<TARGET_FILE:tvr-can-cli>")

tvr_add_netns_test(tst_cli_eth LABELS cli
                   SOURCES tst_cli_eth.cpp support/GwSim.h support/netns.h support/CliRun.h
                   NEEDS tvr-can-gwsim tvr-can-cli TIMEOUT 300)
set_property(TEST tst_cli_eth APPEND PROPERTY ENVIRONMENT "TVR_CLI=$<TARGET_FILE:tvr-can-cli>")

# The tool must not pull in the widget stack.
add_test(NAME cli_links_no_gui
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/check-cli-links.sh $<TARGET_FILE:tvr-can-cli>)
set_tests_properties(cli_links_no_gui PROPERTIES LABELS cli)
