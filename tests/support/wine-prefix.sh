#!/usr/bin/env bash
# Makes (or brings up to date) the wine prefix $WINEPREFIX for the Windows tests, and waits
# until wine's own processes of that prefix have ended, so none of them holds the caller's
# output open. Its log goes to $WINEPREFIX.log.
set -uo pipefail
: "${WINEPREFIX:?}"
wineboot -i > "$WINEPREFIX.log" 2>&1 < /dev/null
status=$?
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "no prefix made; see $WINEPREFIX.log"; exit 1; }
exit $status
