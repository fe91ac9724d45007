#!/usr/bin/env bash
# Converts one capture into every format with the Linux tool and with the Windows tool under
# wine, and each result back to candump's format, and requires the two builds' files to be
# byte for byte the same.
# Usage: wine-convert-identical.sh LINUX_CLI WINDOWS_CLI_EXE WORK_DIR
set -uo pipefail
linux=$(realpath "${1:?}") windows=$(realpath "${2:?}") work=${3:?}
rm -rf "$work" && mkdir -p "$work/linux" "$work/windows"
# Standard, extended and remote frames, every length, times with microseconds.
{
    printf '(1700000000.000001) can0 123#\n'
    printf '(1700000000.010000) can0 7FF#11\n'
    printf '(1700000000.020500) can0 12345678#1122334455667788\n'
    printf '(1700000000.030000) can0 001#R\n'
    printf '(1700000000.040000) can0 1FFFFFFF#R\n'
    for i in $(seq 0 8); do
        printf '(1700000001.%06d) can0 %03X#%s\n' $((i * 1234)) $((0x100 + i)) "$(printf 'A5%.0s' $(seq 1 $i))"
    done
} > "$work/in.log"
fail=0
check() { # NAME: the two builds' outputs
    if ! cmp -s "$work/linux/$1" "$work/windows/$1"; then
        echo "FAIL: $1 differs between the Linux and the Windows build"
        cmp "$work/linux/$1" "$work/windows/$1" | head -3
        fail=1
    else
        echo "ok: $1 ($(stat -c %s "$work/linux/$1") bytes)"
    fi
}
# .pcap is read, not written: the pcapng results are read back as pcapng only.
for ext in asc blf csv trc pcapng cdf log; do
    "$linux" convert "$work/in.log" "$work/linux/out.$ext" 2>/dev/null || { echo "FAIL: Linux convert to .$ext"; fail=1; }
    (cd "$work/windows" && wine "$windows" convert ../in.log "out.$ext" 2>/dev/null) \
        || { echo "FAIL: Windows convert to .$ext"; fail=1; }
    check "out.$ext"
    [ "$ext" = log ] && continue
    # An undated file (.cdf) is dated by its modification time: give both the same.
    touch -r "$work/linux/out.$ext" "$work/windows/out.$ext"
    "$linux" convert "$work/linux/out.$ext" "$work/linux/back-$ext.log" 2>/dev/null
    (cd "$work/windows" && wine "$windows" convert "out.$ext" "back-$ext.log" 2>/dev/null)
    check "back-$ext.log"
done
exit $fail
