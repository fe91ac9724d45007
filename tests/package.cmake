# Installation and source layout: scripts, no test programs.
# The package test installs the whole build ('all') into a scratch root, checks it, then builds
# the Debian package and checks it carries the same files with the Qt runtime as dependencies.
set(_pkg_programs "tvr-can:tvr-can-gwsim$<$<TARGET_EXISTS:tvr-can-cli>::tvr-can-cli>")
add_test(NAME package
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-install.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/package "${_pkg_programs}" --deb ${PROJECT_VERSION})
set_tests_properties(package PROPERTIES LABELS package TIMEOUT 300
    ENVIRONMENT "CMAKE=${CMAKE_COMMAND};CPACK=${CMAKE_CPACK_COMMAND}")

set(_qt_headers ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS})
add_test(NAME layers
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-layers.sh ${PROJECT_SOURCE_DIR}
            ${_qt_headers})
# The check itself: a small tree with allowed and forbidden includes of each kind.
add_test(NAME layers_fixture
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-layers-fixture.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/support/check-layers.sh ${_qt_headers})
set_tests_properties(layers layers_fixture PROPERTIES LABELS layers TIMEOUT 60)

# Texts at the edge: no CJK character in src/core, src/platform or cli (the window makes its
# texts, the command line its English ones).
add_test(NAME texts
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-texts.sh ${PROJECT_SOURCE_DIR})
add_test(NAME texts_fixture
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-texts-fixture.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/support/check-texts.sh)
set_tests_properties(texts texts_fixture PROPERTIES LABELS "layers;texts" TIMEOUT 60)

# One style: every C++ source as clang-format makes it with the project's .clang-format.
add_test(NAME format
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-format.sh ${PROJECT_SOURCE_DIR})
add_test(NAME format_fixture
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-format-fixture.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/support/check-format.sh ${PROJECT_SOURCE_DIR}/.clang-format)
set_tests_properties(format format_fixture PROPERTIES LABELS format TIMEOUT 120)
