#!/usr/bin/env bash
# Runs a test program inside a private network: a "program" namespace and a "gateway"
# namespace joined by a veth pair, neither with a default route, so discovery broadcasts and
# TFTP packets to 255.255.255.255 never reach a real interface. Both namespaces, and every
# process left in them, are removed when the program ends, also on failure or interruption.
#
#   netns-run.sh PROGRAM [ARGS...]
#
# Program side 10.77.0.1/24; gateway side 10.77.0.2/24 and 10.77.0.3/24 (two gateways);
# 10.77.0.9 is on the link but unused. The program gets the names and addresses in
# TVR_NETNS_PROG, TVR_NETNS_GW, TVR_NET_HOST, TVR_NET_GW1, TVR_NET_GW2, TVR_NET_UNUSED and
# runs things on the gateway side with "ip netns exec $TVR_NETNS_GW ...".
# Exit status: the program's; 77 (skipped) when not root or namespaces are unavailable.
set -u

skip() {
    echo "SKIP: $*"
    exit 77
}

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
command -v ip >/dev/null 2>&1 || skip "ip (iproute2) is not installed"

# A run killed outright (CTest's time-out) cannot clean up; drop the names such runs left.
for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^tvr-[pg]-[0-9]+$'); do
    owner=${ns##*-}
    kill -0 "$owner" 2>/dev/null || ip netns del "$ns" 2>/dev/null
done

tag=$$
prog_ns=tvr-p-$tag
gw_ns=tvr-g-$tag
made=()

cleanup() {
    local ns pid
    for ns in "${made[@]}"; do
        # Only this run's processes live here: the test, its simulators and servers.
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -TERM "$pid" 2>/dev/null
        done
    done
    for ns in "${made[@]}"; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break
            sleep 0.2
        done
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null
        done
        ip netns del "$ns" 2>/dev/null
    done
    made=()
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

ip netns add "$prog_ns" 2>/dev/null || skip "cannot create a network namespace"
made+=("$prog_ns")
ip netns add "$gw_ns" 2>/dev/null || skip "cannot create a second network namespace"
made+=("$gw_ns")

# The veth ends are created directly inside the namespaces: no name ever appears on the host.
set -e
ip link add "vp$tag" netns "$prog_ns" type veth peer name "vg$tag" netns "$gw_ns"
ip -n "$prog_ns" link set lo up
ip -n "$gw_ns" link set lo up
ip -n "$prog_ns" addr add 10.77.0.1/24 dev "vp$tag"
ip -n "$gw_ns" addr add 10.77.0.2/24 dev "vg$tag"
ip -n "$gw_ns" addr add 10.77.0.3/24 dev "vg$tag"
ip -n "$prog_ns" link set "vp$tag" up
ip -n "$gw_ns" link set "vg$tag" up
set +e

# A veth link comes up asynchronously; wait until it carries traffic.
for _ in $(seq 1 50); do
    ip netns exec "$prog_ns" ping -c1 -W1 -q 10.77.0.2 >/dev/null 2>&1 && break
    sleep 0.1
done

export TVR_NETNS_PROG=$prog_ns TVR_NETNS_GW=$gw_ns
export TVR_NET_HOST=10.77.0.1 TVR_NET_GW1=10.77.0.2 TVR_NET_GW2=10.77.0.3
export TVR_NET_UNUSED=10.77.0.9

# In the background, so that a signal to this script cleans up at once rather than after the
# program has ended.
ip netns exec "$prog_ns" "$@" &
wait $!
exit $?
