#!/usr/bin/env bash
# Runs the layering check on a small tree holding one allowed and one forbidden include of
# each kind: the check must name exactly the forbidden ones and fail.
# Usage: check-layers-fixture.sh CHECK_SCRIPT QT_HEADERS
set -euo pipefail
check=$1
qt=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{platform,core/usb,gui,frontend,launcher} "$tree/cli"

put() { printf '%s\n' "${@:2}" >"$tree/$1"; }
put src/platform/Port.h '#pragma once' '#include <QString>' '#include <QColor>'
put src/core/usb/Codec.cpp '#include "core/usb/Codec.h"' '#include "platform/Port.h"' \
    '  #  include "gui/WinMain.h"' '#include <QtWidgets/QLabel>'
put src/core/Model.h '#include <QAbstractTableModel>' '#include <qpainter.h>'
put src/gui/WinMain.cpp '#include "core/usb/Codec.h"' '#include <QWidget>' \
    '#include "ui_WinMain.h"' '#include "frontend/UsbFrontEnd.h"'
put src/frontend/UsbFrontEnd.cpp '#include "gui/WinMain.h"' '#include "launcher/Titles.h"'
put src/launcher/Titles.cpp '#include "frontend/UsbFrontEnd.h"' '#include "build_time_value.h"'
put src/main.cpp '#include "launcher/Launcher.h"'
put cli/main.cpp '#include "core/usb/Codec.h"' '#include "gui/WinMain.h"' '#include <QtGui>'

status=0
out=$("$check" "$tree" "$qt") || status=$?
printf '%s\n' "$out"

expected=(
    'src/platform/Port.h:3: widget-free platform includes QtGui header QColor'
    'src/core/usb/Codec.cpp:3: core includes gui/WinMain.h from the higher layer gui'
    'src/core/usb/Codec.cpp:4: widget-free core includes QtWidgets/QLabel'
    'src/core/Model.h:2: widget-free core includes QtGui header qpainter.h'
    'src/gui/WinMain.cpp:4: gui includes frontend/UsbFrontEnd.h from the higher layer frontend'
    'src/frontend/UsbFrontEnd.cpp:2: frontend includes launcher/Titles.h from the higher layer launcher'
    'cli/main.cpp:2: cli includes gui/WinMain.h from the higher layer gui'
    'cli/main.cpp:3: widget-free cli includes QtGui'
)
fail=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status, expected 1"
    fail=1
fi
for e in "${expected[@]}"; do
    grep -qxF "$e" <<<"$out" || { echo "FAIL: not reported: $e"; fail=1; }
done
reported=$(grep -c ': .* includes ' <<<"$out" || true)
if [ "$reported" -ne "${#expected[@]}" ]; then
    echo "FAIL: $reported reports, expected ${#expected[@]} (an allowed include was flagged)"
    fail=1
fi
exit $fail
