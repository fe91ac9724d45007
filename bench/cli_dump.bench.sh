#!/usr/bin/env bash
# tvr-can-cli dump sustained to /dev/null: frames/s from an Ethernet gateway on loopback (in an
# own network namespace when one can be made) and frames lost at the USB line rate.
#   cli_dump_udp_frames_per_s: N  (goal >= 500000 with 0 lost)
#   cli_dump_usb_line_rate_lost_frames: N  (goal 0)
set -uo pipefail
build=${1:?usage: cli_dump.bench.sh BUILD_DIR}
cli=$build/cli/tvr-can-cli
sim=$build/tools/tvr-can-gwsim
[ -x "$cli" ] && [ -x "$sim" ] || { echo "cli_dump: tvr-can-cli or the simulator not built" >&2; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

udp() {
    local n=3000000
    ip link set lo up 2>/dev/null
    mkfifo "$work/udp.in"
    "$sim" --eth --gw ip=127.0.0.2 --listen none --max-time 120 <"$work/udp.in" >"$work/udp.out" 2>/dev/null &
    local simpid=$!
    exec 7>"$work/udp.in"
    timeout 60 "$cli" dump eth:127.0.0.2 --adapter 127.0.0.1 -n $n >/dev/null 2>"$work/udp.err" &
    local clipid=$!
    for _ in $(seq 50); do grep -q ':D904 ' /proc/net/udp && break; sleep 0.1; done
    echo "stream gw=127.0.0.2 count=$n rate=600000 per-dgram=100 to=127.0.0.1:55556" >&7
    for _ in $(seq 600); do grep -q '^stream-done' "$work/udp.out" && break; sleep 0.1; done
    # dump ends by itself after n frames when it kept up; a stop otherwise.
    for _ in $(seq 30); do kill -0 $clipid 2>/dev/null || break; sleep 0.1; done
    kill -INT $clipid 2>/dev/null
    wait $clipid
    exec 7>&-
    wait $simpid
    cat "$work/udp.err" >&2
    # "N frames in T s (R frames/s); frames lost: L (...)"
    # Sustained: every frame printed over the time the gateway took to send them.
    local got lost ms
    got=$(sed -n 's/^\([0-9]*\) frames in.*/\1/p' "$work/udp.err")
    lost=$(sed -n 's/.*frames lost: \([0-9]*\).*/\1/p' "$work/udp.err")
    ms=$(sed -n 's/^stream-done.* ms=\([0-9.]*\).*/\1/p' "$work/udp.out")
    if [ "${got:-0}" = "$n" ] && [ "${lost:-1}" = 0 ] && [ -n "$ms" ]; then
        echo "cli_dump_udp_frames_per_s: $(awk -v n="$n" -v ms="$ms" 'BEGIN{printf "%d", n*1000/ms}') frames/s"
    else
        echo "cli_dump_udp_frames_per_s: 0 frames/s (printed ${got:-0} of $n, lost ${lost:-?})"
    fi
    echo "cli_dump_udp_lost_frames: ${lost:-unknown} frames" 
}

usb() {
    local n=5000
    mkfifo "$work/usb.in"
    "$sim" --usb --max-time 120 <"$work/usb.in" >"$work/usb.out" 2>/dev/null &
    local simpid=$!
    exec 8>"$work/usb.in"
    for _ in $(seq 50); do grep -q '^pty ' "$work/usb.out" && break; sleep 0.1; done
    local pty
    pty=$(sed -n 's/^pty //p' "$work/usb.out" | head -1)
    timeout 60 "$cli" dump "usb:$pty" -T 15 >"$work/usb.log" 2>"$work/usb.err" &
    local clipid=$!
    for _ in $(seq 50); do grep -q 'kind=bus-open' "$work/usb.out" && break; sleep 0.1; done
    echo "stream count=$n rate=line len=8 data=seq" >&8
    for _ in $(seq 300); do grep -q '^stream-done' "$work/usb.out" && break; sleep 0.1; done
    sleep 0.5
    kill -INT $clipid 2>/dev/null
    wait $clipid
    exec 8>&-
    wait $simpid
    cat "$work/usb.err" >&2
    local got
    got=$(wc -l <"$work/usb.log")
    echo "cli_dump_usb_line_rate_lost_frames: $((n - got)) frames"
}

# An own network namespace keeps the load off the host's loopback where that is possible.
if [ "${2:-}" = udp-only ]; then udp; exit 0; fi
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && [ -z "${TVR_CLI_BENCH_INNER:-}" ]; then
    TVR_CLI_BENCH_INNER=1 unshare -n bash "$0" "$build" udp-only
else
    udp
fi
[ "${2:-}" = udp-only ] || usb
