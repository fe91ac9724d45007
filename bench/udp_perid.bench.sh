#!/usr/bin/env bash
# The UDP receive figure again with the per-identifier tab in front: the drain feeds the
# per-ID statistics and the bus load always, and the shown tab adds its four refreshes a
# second. Prints udp_sustained_perid_frames_per_s and udp_perid_max_stall_ms.
# Usage: udp_perid.bench.sh BUILD_DIR [probe seconds] [confirm seconds]
set -uo pipefail
build=${1:?build directory}
exe=$build/bench/bench_pipeline_udp
if [ ! -x "$exe" ]; then
    echo "udp_perid: skipped, $exe is not built" >&2
    exit 0
fi
TVR_BENCH_PERID=1 QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$exe" "${@:2}"
