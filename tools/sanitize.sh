#!/usr/bin/env bash
# Runs the tests under the sanitizers, each kind in a build directory of its own beside build/:
#   asan  build-asan: every test program with AddressSanitizer + UndefinedBehaviorSanitizer;
#   tsan  build-tsan: the receive, transmit and replay tests with ThreadSanitizer.
# Any finding fails the run. The suppressions in tools/sanitizers/ name Qt and system
# libraries only, each with its reason.
# Usage: tools/sanitize.sh [asan] [tsan]   (both when none is given)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
supp=$root/tools/sanitizers
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVR_BUILD_BENCH=OFF)
if command -v ccache >/dev/null 2>&1; then
    configure+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The receive worker and the serial/UDP readers, the transmit list's sending and the replay.
tsan_tests='^(tst_usb_device|tst_eth_udp|tst_e2e_usb|tst_e2e_eth|tst_txlist|tst_e2e_txlist|tst_e2e_replay)$'

for kind in "${kinds[@]}"; do
    start=$(date +%s)
    case $kind in
    asan)
        build=$root/build-asan
        cmake -S "$root" -B "$build" "${configure[@]}" -DTVR_SANITIZE=ON >/dev/null
        nice cmake --build "$build" -j"$(nproc)"
        (
            cd "$build"
            export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
            export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
            export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
            # The install and layout checks run no program of ours.
            ctest --output-on-failure -j2 --timeout 1200 -LE '^(package|layers)$'
        )
        ;;
    tsan)
        build=$root/build-tsan
        cmake -S "$root" -B "$build" "${configure[@]}" -DTVR_SANITIZE_THREAD=ON >/dev/null
        targets=$(echo "$tsan_tests" | tr -d '^()$' | tr '|' ' ')
        # shellcheck disable=SC2086
        nice cmake --build "$build" -j"$(nproc)" --target tvr-can-gwsim $targets
        (
            cd "$build"
            export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"
            ctest --output-on-failure -j2 --timeout 1200 -R "$tsan_tests"
        )
        ;;
    *)
        echo "tools/sanitize.sh: unknown kind '$kind' (asan or tsan)" >&2
        exit 2
        ;;
    esac
    echo "sanitizers: $kind took $(($(date +%s) - start)) s"
done
