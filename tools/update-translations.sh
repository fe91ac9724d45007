#!/usr/bin/env bash
# Brings the window's English translation file up to date with the texts of the window layer
# (src/gui, src/frontend, src/launcher and the forms): new texts come in unfinished, texts no
# longer in the sources are dropped. Translate the unfinished entries (linguist, or by hand in
# the file) and commit it; the build compiles it. LUPDATE names the tool (default: Qt 6's).
#   tools/update-translations.sh [TS_FILE]   (or: cmake --build build --target update-translations)
# TS_FILE (default src/translations/tvrcan_en.ts) lets a test update a copy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-$(qtpaths6 --query QT_HOST_BINS 2>/dev/null || echo /usr/lib/qt6/bin)/lupdate}
ts=$(realpath -m "${1:-$root/src/translations/tvrcan_en.ts}")
cd "$root"
"$lupdate" -silent -locations none -no-obsolete -source-language zh_CN -target-language en \
    -I src src/gui src/frontend src/launcher src/resources/forms -ts "$ts"
# What is left to translate.
unfinished=$(grep -c 'type="unfinished"' "$ts" || true)
echo "$ts: $unfinished unfinished"
