#!/usr/bin/env bash
# Stands in for the command-line tool in its tests (TVR_CLI): runs the Windows build's
# tvr-can-cli.exe ($TVR_WIN_CLI) under wine, in $WINEPREFIX. A serial device named as
# usb:/dev/... (the simulator's pseudo-terminal) becomes a COM port mapped to it
# ($WINEPREFIX/dosdevices/comN), since a Windows program opens ports by COM name.
set -euo pipefail
exe=${TVR_WIN_CLI:?TVR_WIN_CLI names tvr-can-cli.exe}
: "${WINEPREFIX:?}"
# Wine makes a program's sockets in its wineserver, in that server's network namespace: a
# server of this prefix started in another namespace would carry the tool's traffic there, and
# every reply would go missing. Said plainly rather than as a time-out.
tag=$(printf 'server-%x-%x' $(stat -Lc '%d %i' "$WINEPREFIX"))
here=$(readlink /proc/self/ns/net)
for p in /proc/[0-9]*; do
    comm=""
    read -r comm 2>/dev/null < "$p/comm" || continue
    [[ $comm == wineserver* ]] || continue
    [ "$(basename "$(readlink "$p/cwd" 2>/dev/null)")" = "$tag" ] || continue
    if [ "$(readlink "$p/ns/net" 2>/dev/null)" != "$here" ]; then
        echo "wine-cli.sh: the wineserver of $WINEPREFIX (pid ${p#/proc/}) runs in another" \
             "network namespace; give this run a prefix of its own" >&2
        exit 1
    fi
done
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
