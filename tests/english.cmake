# The window in English: no Chinese in any window, dialog or menu; the translation file up to
# date with the sources (runs tools/update-translations.sh on a copy); the choice kept.
tvr_add_test(tst_english LABELS english SOURCES tst_english.cpp TIMEOUT 240)
target_compile_definitions(tst_english PRIVATE TVR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           TVR_LUPDATE="$<TARGET_FILE:Qt6::lupdate>")
