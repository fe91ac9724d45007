#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks and configures + builds the project.
# Usage: tools/setup.sh [BUILD_DIR [TARGET...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
pkgs=(cmake ninja-build g++ clang libgtest-dev libbenchmark-dev qt6-base-dev qt6-serialport-dev
      xvfb xauth imagemagick socat fonts-wqy-microhei tftpd-hpa iputils-ping iproute2 util-linux
      zlib1g-dev python3-can python3-canmatrix can-utils tshark clang-format dpkg-dev file desktop-file-utils
      qt6-l10n-tools qt6-tools-dev)
missing=()
for p in "${pkgs[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq || true
    $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# The TFTP test runs its own server; the packaged service is not wanted running.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet tftpd-hpa 2>/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
    $sudo_cmd systemctl stop tftpd-hpa || true
fi
# A compiler cache, where the machine has one, makes a rebuild of an unchanged file free.
launcher=()
command -v ccache >/dev/null 2>&1 &&
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "$build" -j"$(nproc)" --target "$@"
else
    cmake --build "$build" -j"$(nproc)"
fi
