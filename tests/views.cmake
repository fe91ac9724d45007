# The analysis views of the main window: per-identifier tab, bus statistics line, time
# column modes, find bar.
tvr_add_test(tst_gui_views LABELS gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gui_views.cpp)
# Fields of frame data for the plot.
tvr_add_test(tst_signal_field LABELS stats
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signal_field.cpp)
