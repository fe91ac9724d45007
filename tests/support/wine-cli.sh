#!/usr/bin/env bash
# Stands in for the command-line tool in its tests (TVR_CLI): runs the Windows build's
# tvr-can-cli.exe ($TVR_WIN_CLI) under wine, in $WINEPREFIX. A serial device named as
# usb:/dev/... (the simulator's pseudo-terminal) becomes a COM port mapped to it
# ($WINEPREFIX/dosdevices/comN), since a Windows program opens ports by COM name.
set -euo pipefail
exe=${TVR_WIN_CLI:?TVR_WIN_CLI names tvr-can-cli.exe}
: "${WINEPREFIX:?}"
args=()
for a in "$@"; do
    if [[ $a == usb:/dev/pts/* ]]; then
        # One COM number per pseudo-terminal, so parallel runs keep apart.
        n=$((100 + ${a#usb:/dev/pts/}))
        ln -sfn "${a#usb:}" "$WINEPREFIX/dosdevices/com$n"
        a=usb:COM$n
    fi
    args+=("$a")
done
# exec: the test's signals (SIGINT for Ctrl-C) reach the Windows process itself.
exec wine "$exe" "${args[@]}"
