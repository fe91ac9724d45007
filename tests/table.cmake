# Frame table model, table views and the shared widgets.
tvr_add_test(tst_table_model LABELS table SOURCES tst_table_model.cpp)
tvr_add_test(tst_table_view LABELS table SOURCES tst_table_view.cpp)
tvr_add_test(tst_table_widgets LABELS table SOURCES tst_table_widgets.cpp)
