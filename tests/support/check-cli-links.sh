#!/usr/bin/env bash
# Fails when the command-line tool links QtGui or QtWidgets (directly or through a library).
# It must link QtCore, which also proves that the listing worked.
set -u
bin=${1:?usage: check-cli-links.sh BINARY}
libs=$(ldd "$bin") || { echo "ldd failed on $bin"; exit 1; }
if ! grep -q 'libQt6Core' <<<"$libs"; then
    echo "no QtCore among the libraries of $bin:"; echo "$libs"; exit 1
fi
if grep -E 'libQt6(Gui|Widgets)' <<<"$libs"; then
    echo "$bin links a GUI library"; exit 1
fi
echo "ok: $(grep -c 'libQt6' <<<"$libs") Qt libraries, none of them GUI"
