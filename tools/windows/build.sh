#!/usr/bin/env bash
# Cross-builds the Windows programs tvr-can.exe and tvr-can-cli.exe with MinGW-w64 and a static
# Qt 6.4.2 for Windows, and packs BUILD_DIR/tvr-can-VERSION-win64.zip.
#
#   tools/windows/build.sh [--build-qt] [--tests] [BUILD_DIR]     (default BUILD_DIR: build-win)
#   tools/windows/build.sh --find-toolchain       prints the toolchain folder; status 3 when none
#
# The toolchain folder (the packed Qt, mingw64-toolchain.cmake, build-qt.sh) is $TVR_QT_WIN64,
# else ../shared/toolchains/windows beside the repository, else /work/shared/toolchains/windows.
# Its Qt is unpacked once into BUILD_DIR/qt (again when the tarball changes). --build-qt builds
# Qt from source with the folder's build-qt.sh instead (about 36 min on 2 cores) into
# BUILD_DIR/qt-build. --tests also builds the tests of the "windows" label, with the Linux build
# build/ (made when missing) for their simulator; run them with ctest --test-dir BUILD_DIR/w -L windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_qt=0
tests=0
find_only=0
build=""
for a in "$@"; do
    case $a in
    --build-qt) build_qt=1 ;;
    --tests) tests=1 ;;
    --find-toolchain) find_only=1 ;;
    -h | --help) sed -n '2,/^set/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $a" >&2; exit 2 ;;
    *) build=$a ;;
    esac
done
tc=${TVR_QT_WIN64:-}
if [ -z "$tc" ]; then
    for d in "$root/../shared/toolchains/windows" /work/shared/toolchains/windows; do
        [ -f "$d/mingw64-toolchain.cmake" ] && tc=$d && break
    done
fi
if [ -z "$tc" ] || [ ! -f "$tc/mingw64-toolchain.cmake" ]; then
    echo "windows: no toolchain (set TVR_QT_WIN64 to the folder with mingw64-toolchain.cmake)" >&2
    exit 3
fi
tc=$(cd "$tc" && pwd)
if [ $find_only -eq 1 ]; then
    echo "$tc"
    exit 0
fi
build=$(mkdir -p "${build:-$root/build-win}" && cd "${build:-$root/build-win}" && pwd)

# What the cross build and wine need beyond tools/setup.sh's list.
pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine
      qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev cmake ninja-build xz-utils python3)
missing=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq || true
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

tarball=$tc/qt6-win64-6.4.2-mingw-static.tar.xz
if [ $build_qt -eq 1 ]; then
    qt=$build/qt-build/qt6-win64
    bash "$tc/build-qt.sh" "$build/qt-build"
else
    qt=$build/qt/qt6-win64
    stamp=$build/qt/.unpacked-from
    want="$(stat -c '%s %Y' "$tarball") $tarball"
    if [ ! -x "$qt/bin/qt-cmake" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
        echo "windows: unpacking $tarball"
        rm -rf "$build/qt" && mkdir -p "$build/qt"
        tar -xJf "$tarball" -C "$build/qt"
        echo "$want" > "$stamp"
    fi
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
targets=(tvr-can tvr-can-cli)
extra=()
if [ $tests -eq 1 ]; then
    # The end-to-end tests drive the Windows programs against the Linux simulator and reuse the
    # Linux command-line tests.
    "$root/tools/setup.sh" "$root/build" tvr-can-gwsim tvr-can-cli tst_cli tst_cli_eth >/dev/null
    extra=(-DTVR_BUILD_TESTS=ON -DTVR_LINUX_BUILD="$root/build")
else
    extra=(-DTVR_BUILD_TESTS=OFF)
fi
"$qt/bin/qt-cmake" -G Ninja -S "$root" -B "$build/w" -DCMAKE_BUILD_TYPE=Release \
    -DQT_HOST_PATH=/usr -DQT_CHAINLOAD_TOOLCHAIN_FILE="$tc/mingw64-toolchain.cmake" \
    "${launcher[@]}" "${extra[@]}" >/dev/null
if [ $tests -eq 1 ]; then
    nice cmake --build "$build/w" -j"$(nproc)"
else
    nice cmake --build "$build/w" -j"$(nproc)" --target "${targets[@]}"
fi

# The zip: the programs (stripped), the README and the licence notes.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/w/CMakeCache.txt")
name=tvr-can-$version-win64
stage=$build/zip/$name
rm -rf "$build/zip" && mkdir -p "$stage"
for t in src/tvr-can.exe cli/tvr-can-cli.exe; do
    x86_64-w64-mingw32-strip -o "$stage/$(basename "$t")" "$build/w/$t"
done
cp "$root/README.md" "$stage/README.md"
cp "$root/tools/windows/LICENSES.txt" "$stage/LICENSES.txt"
mkdir -p "$stage/licenses"
cp /usr/share/common-licenses/LGPL-3 /usr/share/common-licenses/GPL-3 "$stage/licenses/"
rm -f "$build/$name.zip"
(cd "$build/zip" && python3 - "$name" "$build/$name.zip" <<'EOF'
import os, sys, zipfile
folder, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for base, _, files in sorted(os.walk(folder)):
        for f in sorted(files):
            z.write(os.path.join(base, f))
EOF
)
echo "windows: $build/$name.zip"
