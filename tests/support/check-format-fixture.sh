#!/usr/bin/env bash
# The format check itself: a tree in the project's style passes, one misplaced brace fails
# and is named.
# Usage: check-format-fixture.sh CHECK_SCRIPT STYLE_FILE
set -euo pipefail
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$2" "$dir/.clang-format"
mkdir -p "$dir/src"
printf 'int f(int a)\n{\n    if (a > 1) return a;\n    return 0;\n}\n' > "$dir/src/good.cpp"
bash "$check" "$dir" >/dev/null || { echo "a formatted tree was refused"; exit 1; }
printf 'int g(int a) {\n  return a;\n}\n' > "$dir/src/bad.cpp"
if out=$(bash "$check" "$dir"); then
    echo "a misformatted file was let through"; exit 1
fi
grep -q 'src/bad.cpp differs' <<<"$out" || { echo "the misformatted file was not named: $out"; exit 1; }
if grep -q 'good.cpp' <<<"$out"; then echo "a formatted file was named: $out"; exit 1; fi
echo "format fixture: ok"
