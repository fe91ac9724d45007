# Workbench logic: number parser, send configuration and form rules, display filter,
# capture files.
tvr_add_test(tst_wb_int2 LABELS workbench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wb_int2.cpp)
tvr_add_test(tst_wb_sendcfg LABELS workbench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wb_sendcfg.cpp)
tvr_add_test(tst_wb_sendform LABELS workbench
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wb_sendform.cpp)
tvr_add_test(tst_wb_pktfilter LABELS workbench
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wb_pktfilter.cpp)
tvr_add_test(tst_wb_capture LABELS workbench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wb_capture.cpp)
