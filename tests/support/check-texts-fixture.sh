#!/usr/bin/env bash
# Runs the text check on a small tree: a literal, a comment and a full-width comma in the
# checked folders must be reported, and nothing else (the window's folder, escaped bytes and
# plain ASCII pass).
# Usage: check-texts-fixture.sh CHECK_SCRIPT
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{core/capture,platform,gui} "$tree/cli"

printf '%s\n' '#include "core/capture/Reader.h"' 'QString a() { return QStringLiteral("文件为空"); }' \
    >"$tree/src/core/capture/Reader.cpp"
printf '%s\n' '#pragma once' '// 串口 handle' >"$tree/src/platform/Port.h"
printf '%s\n' 'int x = 1; // one，two' >"$tree/cli/main.cpp"
printf '%s\n' 'const char k[] = "\xE6\xA0\x87"; // escaped bytes are data' >"$tree/src/core/Words.cpp"
printf '%s\n' 'QString t() { return tr("打开"); }' >"$tree/src/gui/WinMain.cpp"

status=0
out=$("$check" "$tree") || status=$?
printf '%s\n' "$out"

expected=(
    'src/core/capture/Reader.cpp:2:'
    'src/platform/Port.h:2:'
    'cli/main.cpp:1:'
)
fail=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status, expected 1"
    fail=1
fi
for e in "${expected[@]}"; do
    grep -q "^$e" <<<"$out" || { echo "FAIL: not reported: $e"; fail=1; }
done
reported=$(grep -c '^[a-z].*:[0-9]*:' <<<"$out" || true)
if [ "$reported" -ne "${#expected[@]}" ]; then
    echo "FAIL: $reported reports, expected ${#expected[@]} (an allowed line was flagged)"
    fail=1
fi
exit $fail
