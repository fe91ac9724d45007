#!/usr/bin/env bash
# Runs the tests under the sanitizers, each kind in a build directory of its own beside build/:
#   asan  build-asan: every test program with AddressSanitizer + UndefinedBehaviorSanitizer;
#   tsan  build-tsan: the receive, transmit and replay tests with ThreadSanitizer.
# Any finding fails the run. The suppressions in tools/sanitizers/ name Qt and system
# libraries only, each with its reason.
# Usage: tools/sanitize.sh [asan] [tsan]   (both when none is given)
# A failure of one kind still runs the next; the status is the worst of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
supp=$root/tools/sanitizers
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVR_BUILD_BENCH=OFF)
if command -v ccache >/dev/null 2>&1; then
    configure+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The asan pass runs every test but these labels: the install, layout, text and format checks
# run no program of ours.
asan_skip_labels='^(package|layers|format)$'
# The tsan pass: the receive worker and the serial/UDP readers, the gateway devices, the
# transmit list's sending and the replay.
tsan_tests='^(tst_usb_device|tst_gateway_device|tst_eth_udp|tst_e2e_usb|tst_e2e_eth|tst_txlist|tst_e2e_txlist|tst_e2e_replay)$'

status=0
for kind in "${kinds[@]}"; do
    start=$(date +%s)
    built=$start
    case $kind in
    asan)
        build=$root/build-asan
        cmake -S "$root" -B "$build" "${configure[@]}" -DTVR_SANITIZE=ON >/dev/null
        nice cmake --build "$build" -j"$(nproc)" || { status=1; continue; }
        built=$(date +%s)
        (
            cd "$build"
            export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
            export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
            export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
            ctest --output-on-failure -j2 --timeout 1200 -LE "$asan_skip_labels"
        ) || status=1
        ;;
    tsan)
        build=$root/build-tsan
        cmake -S "$root" -B "$build" "${configure[@]}" -DTVR_SANITIZE_THREAD=ON >/dev/null
        targets=$(echo "$tsan_tests" | tr -d '^()$' | tr '|' ' ')
        # shellcheck disable=SC2086
        nice cmake --build "$build" -j"$(nproc)" --target tvr-can-gwsim $targets || {
            status=1
            continue
        }
        built=$(date +%s)
        (
            cd "$build"
            # The simulator is started by fork and exec from a threaded test; the child runs
            # nothing of the parent's before exec.
            export TSAN_OPTIONS="die_after_fork=0:halt_on_error=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"
            ctest --output-on-failure -j2 --timeout 1200 -R "$tsan_tests"
        ) || status=1
        ;;
    *)
        echo "tools/sanitize.sh: unknown kind '$kind' (asan or tsan)" >&2
        exit 2
        ;;
    esac
    end=$(date +%s)
    echo "sanitizers: $kind took $((end - start)) s (build $((built - start)) s, tests $((end - built)) s)"
done
exit $status
