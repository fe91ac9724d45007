# Capture formats against the other tools' own code (python3-can, can-utils), and the text
# readers' handling of damaged input.
tvr_add_test(tst_interop_text LABELS interop SOURCES tst_interop_text.cpp support/pycan_peer.py
             TIMEOUT 300)
target_compile_definitions(tst_interop_text PRIVATE TVR_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
tvr_add_test(tst_capture_text LABELS capture SOURCES tst_capture_text.cpp)
