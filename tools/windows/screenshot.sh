#!/usr/bin/env bash
# Captures the launcher and both main windows of the Windows build, run under wine with the
# "windows" platform plugin on a virtual X server, into DIR (default shots-win/). Needs the
# Windows build (tools/windows/build.sh), xvfb, imagemagick and fonts-wqy-microhei.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$root/shots-win}" && cd "${1:-$root/shots-win}" && pwd)
build=${TVR_WIN_BUILD:-$root/build-win}
cmake --build "$build/w" --target tvr-can-shots >/dev/null
export WINEPREFIX=$build/w/wineprefix WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] || "$root/tests/support/wine-prefix.sh"
# Wine draws title bars with its Tahoma, which has no CJK glyphs: the CJK font stands in.
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" /f >/dev/null
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The shots program grabs the screen with ImageMagick's import; wine starts a Linux program
# when its name ends in .exe.
ln -s /usr/bin/import "$tmp/import.exe"
export TVR_SHOTS_IMPORT=$tmp/import.exe TVR_SETTINGS_DIR=$tmp/settings
# A wine desktop of the screen's size draws the windows' frames and title bars.
xvfb-run -a -s "-screen 0 1280x860x24" \
    wine explorer /desktop=tvr,1280x860 "$build/w/tools/shots/tvr-can-shots.exe" "$out"
wineserver -w
