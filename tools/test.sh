#!/usr/bin/env bash
# Sets up, builds and runs every test (CTest). End-to-end tests of the Ethernet gateway use
# network namespaces and need root; without it they report themselves skipped. Where the
# Windows toolchain is present (tools/windows/build.sh --find-toolchain), the Windows build
# follows and its "windows" tests run under wine; otherwise that is said, not left out silently.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build"
cd "$root/build"
status=0
ctest --output-on-failure -j2 --timeout 600 || status=$?

if tc=$("$root/tools/windows/build.sh" --find-toolchain 2>/dev/null); then
    start=$(date +%s)
    echo "windows: building with $tc"
    if "$root/tools/windows/build.sh" --tests "$root/build-win"; then
        ctest --test-dir "$root/build-win/w" -L windows --output-on-failure -j2 --timeout 600 \
            || status=$?
    else
        status=1
    fi
    echo "windows: $(( $(date +%s) - start )) s (build and tests)"
else
    echo "windows: skipped (no toolchain)"
fi

# Then the tests once more under AddressSanitizer + UndefinedBehaviorSanitizer and the
# threaded ones under ThreadSanitizer, in build directories of their own (tools/sanitize.sh);
# TVR_SANITIZERS=0 leaves them out.
if [ "${TVR_SANITIZERS:-1}" != 0 ]; then
    "$root/tools/sanitize.sh" || status=$?
else
    echo "sanitizers: skipped (TVR_SANITIZERS=0)"
fi
exit $status
