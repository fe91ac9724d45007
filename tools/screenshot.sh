#!/usr/bin/env bash
# Captures the launcher, both main windows and the dialogs under a virtual X server into
# DIR (default: shots/). Needs xvfb, imagemagick and fonts-wqy-microhei (tools/setup.sh).
# TVR_SHOTS_LANG=en shows them in English.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/shots}
build=${TVR_BUILD_DIR:-$root/build}
cmake --build "$build" --target tvr-can-shots >/dev/null
mkdir -p "$out"
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
# With openbox (optional) the windows get their title bars, as on a desktop.
export TVR_SETTINGS_DIR="$settings" QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x860x24" bash -c '
    if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm=$!; sleep 1; fi
    "$0" "$1"; rc=$?
    [ -n "${wm:-}" ] && kill "$wm"
    exit $rc' "$build/tools/shots/tvr-can-shots" "$out"
