# Per-identifier statistics and model, bus load, time column modes, frame search.
tvr_add_test(tst_stats LABELS stats SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stats.cpp)
