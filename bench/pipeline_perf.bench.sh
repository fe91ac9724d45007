#!/usr/bin/env bash
# Where the receive drain's time goes: a sampling profile of the real window's drain alone
# ("bench_pipeline drain-profile"), by library and by the symbols with the most samples of
# their own, on standard error. Prints no figure.
# Usage: pipeline_perf.bench.sh BUILD_DIR
set -uo pipefail
build=${1:?build directory}
exe=$build/bench/bench_pipeline
if ! command -v perf >/dev/null 2>&1; then
    echo "pipeline_perf: skipped, perf is not installed" >&2
    exit 0
fi
if [ ! -x "$exe" ]; then
    echo "pipeline_perf: skipped, $exe is not built" >&2
    exit 0
fi
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
if ! QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
    perf record -q -F 999 -o "$data/perf.data" "$exe" drain-profile >/dev/null 2>"$data/err"; then
    echo "pipeline_perf: skipped, perf record failed: $(tail -n 1 "$data/err")" >&2
    exit 0
fi
report() {
    perf report -i "$data/perf.data" --stdio --no-children --comm bench_pipeline \
        --percent-limit "$1" -F overhead,"$2" 2>/dev/null | grep -E '^ +[0-9]' | sed 's/ *$//'
}
{
    echo "pipeline_perf: $(grep -h 'profiled drains' "$data/err")"
    echo "pipeline_perf: samples by library:"
    report 1 dso
    echo "pipeline_perf: samples by symbol:"
    report 1.5 dso,sym | head -n 20
} >&2
