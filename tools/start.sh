#!/usr/bin/env bash
# Sets up, builds and starts the program. "--demo" starts a simulated USB gateway beside it
# (its port is listed and selected in the USB front end), so frames flow without hardware.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build" tvr-can tvr-can-gwsim
exec "$root/build/src/tvr-can" "$@"
