#!/usr/bin/env bash
# The UDP receive figure again with a DBC database naming every identifier of the stream and
# the per-identifier tab in front, its rows expanded into their signals, which are decoded at
# the tab's four refreshes a second. Prints udp_sustained_dbc_frames_per_s and
# udp_dbc_max_stall_ms.
# Usage: udp_dbc.bench.sh BUILD_DIR [probe seconds] [confirm seconds]
set -uo pipefail
build=${1:?build directory}
exe=$build/bench/bench_pipeline_udp
if [ ! -x "$exe" ]; then
    echo "udp_dbc: skipped, $exe is not built" >&2
    exit 0
fi
TVR_BENCH_DBC=1 QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$exe" "${@:2}"
