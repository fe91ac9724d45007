# DBC databases: the reader, the decoder and the command line; the decoder judged by
# python3-canmatrix.
tvr_add_test(tst_dbc LABELS dbc SOURCES tst_dbc.cpp support/CliRun.h NEEDS tvr-can-cli)
set_property(TEST tst_dbc APPEND PROPERTY ENVIRONMENT "TVR_CLI=$<TARGET_FILE:tvr-can-cli>")
tvr_add_test(tst_dbc_oracle LABELS dbc SOURCES tst_dbc_oracle.cpp TIMEOUT 300)
target_compile_definitions(tst_dbc_oracle PRIVATE TVR_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
# DBC databases in the window: names, signal rows, settings, find bar, plot.
tvr_add_test(tst_gui_dbc LABELS dbc SOURCES tst_gui_dbc.cpp)
target_compile_definitions(tst_gui_dbc PRIVATE TVR_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/docs/examples")
