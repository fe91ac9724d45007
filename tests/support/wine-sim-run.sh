#!/usr/bin/env bash
# Runs a Windows test program under wine beside gateway simulators of the Linux build, which a
# Windows program cannot start itself (wine gives a Linux child no pipes). Simulators are given
# as TVR_WIN_SIM_1, TVR_WIN_SIM_2, ... = "COMn ARGS..." (a USB one: COMn is mapped to the link
# the simulator keeps to its pty) or "- ARGS..." (an Ethernet one). Simulator N's events go to
# DIR/simN.out; a command the test writes to DIR/simN.cmd (renamed into place) is handed to
# the simulator's standard input, and the file removed (WineSim.h is the test's side).
#
#   wine-sim-run.sh DIR GWSIM PROGRAM.exe [ARGS...]
set -uo pipefail
dir=${1:?usage: wine-sim-run.sh DIR GWSIM PROGRAM.exe [ARGS...]}
gwsim=${2:?}
shift 2
: "${WINEPREFIX:?}"
rm -rf "$dir" && mkdir -p "$dir"
pids=()
fds=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT

n=1
while var=TVR_WIN_SIM_$n && [ -n "${!var:-}" ]; do
    read -r -a simArgs <<< "${!var}"
    com=${simArgs[0]}
    args=("${simArgs[@]:1}")
    if [ "$com" != - ]; then
        link=$dir/${com,,}-link
        ln -sfn "$link" "$WINEPREFIX/dosdevices/${com,,}"
        args+=(--link "$link")
    fi
    mkfifo "$dir/sim$n.in"
    "$gwsim" "${args[@]}" --max-time 900 < "$dir/sim$n.in" > "$dir/sim$n.out" 2>&1 &
    pids+=($!)
    exec {fd}> "$dir/sim$n.in"
    fds[$n]=$fd
    # Wait for "ready" so that the test finds the port or the gateway there.
    for _ in $(seq 1 100); do
        grep -q '^ready$' "$dir/sim$n.out" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '^ready$' "$dir/sim$n.out" || { echo "simulator $n did not start:"; cat "$dir/sim$n.out"; exit 1; }
    n=$((n + 1))
done
count=$((n - 1))

wine "$@" &
test=$!
while kill -0 "$test" 2>/dev/null; do
    for ((i = 1; i <= count; i++)); do
        if [ -f "$dir/sim$i.cmd" ]; then
            cat "$dir/sim$i.cmd" >&"${fds[$i]}"
            rm -f "$dir/sim$i.cmd"
        fi
    done
    sleep 0.05
done
wait "$test"
