#!/usr/bin/env bash
# Fails when a C++ source under ROOT differs from what clang-format makes of it with ROOT's
# .clang-format, naming each such file and its first differing line.
# Usage: check-format.sh ROOT [CLANG_FORMAT]
set -uo pipefail
root=$1
cf=${2:-clang-format}
command -v "$cf" >/dev/null || { echo "check-format: $cf not found"; exit 1; }
[ -f "$root/.clang-format" ] || { echo "check-format: no $root/.clang-format"; exit 1; }
cd "$root"
mapfile -d '' files < <(find . -path ./build -prune -o -path './build-*' -prune -o \
                             \( -name '*.cpp' -o -name '*.h' \) -type f -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "check-format: no sources under $root"; exit 1; }
out=$("$cf" --style=file --dry-run --Werror "${files[@]}" 2>&1)
status=$?
if [ $status -ne 0 ]; then
    # "file:line:col: error: code should be clang-formatted": the first place of each file.
    grep -E '^[^ ]+:[0-9]+:[0-9]+: error' <<<"$out" | awk -F: '!seen[$1]++ {
        print "check-format: " $1 " differs from its formatted form from line " $2 }'
    grep -qE '^[^ ]+:[0-9]+:[0-9]+: error' <<<"$out" || printf '%s\n' "$out"
fi
echo "check-format: ${#files[@]} files checked"
exit $status
