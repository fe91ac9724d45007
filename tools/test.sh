#!/usr/bin/env bash
# Sets up, builds and runs every test (CTest). End-to-end tests of the Ethernet gateway use
# network namespaces and need root; without it they report themselves skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j2 --timeout 600
