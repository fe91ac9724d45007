# Options dialog, both front-end variants.
tvr_add_test(tst_option LABELS option SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_option.cpp)
