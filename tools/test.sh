#!/usr/bin/env bash
# Sets up, builds and runs every test (CTest). End-to-end tests of the Ethernet gateway use
# network namespaces and need root; without it they report themselves skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j2 --timeout 600

# ---- sanitizers ----------------------------------------------------------------------------
# With TVR_SANITIZERS=1: then the tests once more under AddressSanitizer +
# UndefinedBehaviorSanitizer and the threaded ones under ThreadSanitizer, in build directories
# of their own (tools/sanitize.sh).
if [ "${TVR_SANITIZERS:-0}" = 1 ]; then
    "$root/tools/sanitize.sh"
fi
