tvr_add_test(tst_shell_settings LABELS shell SOURCES tst_shell_settings.cpp)
tvr_add_test(tst_shell_launcher LABELS shell SOURCES tst_shell_launcher.cpp)
tvr_add_test(tst_shell_titles LABELS shell SOURCES tst_shell_titles.cpp)
