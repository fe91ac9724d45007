#!/usr/bin/env bash
# Installs the build into a scratch root and checks what a desktop needs: the programs run from
# there (no path into the build tree, every library found), the menu entry is valid and points
# at an installed program and icon, the icon sits under its real pixel size. With --deb it also
# builds the Debian package and checks its fields and that it carries the same files.
# Usage: check-install.sh BUILD_DIR WORK_DIR PROGRAMS(a:b:c) [--deb VERSION]
set -uo pipefail
build=$1
work=$2
IFS=: read -r -a programs <<<"$3"
debVersion=
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
[ "${4:-}" = --deb ] && debVersion=${5:?--deb needs the version}

fail=0
bad() {
    echo "FAIL: $*"
    fail=1
}

rm -rf "$work"
mkdir -p "$work"
root=$work/root
if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

for p in "${programs[@]}"; do
    [ -n "$p" ] || continue
    exe=$root/usr/bin/$p
    if [ ! -f "$exe" ] || [ ! -x "$exe" ]; then
        bad "$p not installed as an executable in /usr/bin"
        continue
    fi
    if readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        bad "$p keeps a library path into the build tree"
    fi
    if ldd "$exe" | grep -q 'not found'; then
        bad "$p: $(ldd "$exe" | grep 'not found' | tr -s ' \t' ' ')"
    fi
done

# The icon theme files an icon under its pixel size; PNG keeps width and height at byte 16.
pngSize() {
    local w h
    read -r w h < <(od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    echo "${w}x${h}"
}

desktop=$root/usr/share/applications/tvr-can.desktop
if [ ! -f "$desktop" ]; then
    bad "no /usr/share/applications/tvr-can.desktop"
else
    if command -v desktop-file-validate >/dev/null; then
        out=$(desktop-file-validate "$desktop" 2>&1) || bad "desktop-file-validate: $out"
        [ -z "$out" ] || bad "desktop-file-validate: $out"
    else
        echo "note: desktop-file-validate not installed, entry checked by its keys only"
    fi
    execProgram=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -n "$execProgram" ] && [ -x "$root/usr/bin/$execProgram" ] ||
        bad "Exec=$execProgram is not an installed program"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    icons=$(find "$root/usr/share/icons/hicolor" -path "*/apps/$icon.png" 2>/dev/null)
    [ -n "$icon" ] && [ -n "$icons" ] || bad "Icon=$icon has no installed icon"
    for f in $icons; do
        dir=$(basename "$(dirname "$(dirname "$f")")")
        size=$(pngSize "$f")
        [ "$dir" = "$size" ] || bad "${f#"$root"} is $size pixels but filed under $dir"
    done
fi

if [ -n "$debVersion" ]; then
    if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log"
        echo "FAIL: cpack -G DEB"
        exit 1
    fi
    debs=("$work"/deb/tvr-can_*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        bad "expected one tvr-can_*.deb, found: ${debs[*]}"
    else
        deb=${debs[0]}
        dpkg-deb -I "$deb"
        [ "$(dpkg-deb -f "$deb" Package)" = tvr-can ] || bad "package name"
        [ "$(dpkg-deb -f "$deb" Version)" = "$debVersion" ] || bad "version is not $debVersion"
        [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || bad "no maintainer"
        # The Qt libraries come from the linked-library scan; the window-system plugin is named.
        depends=$(dpkg-deb -f "$deb" Depends)
        for need in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
            grep -qE "(^|, )$need( |,|$)" <<<"$depends" || bad "Depends lacks $need: $depends"
        done
        # The package carries exactly what an install puts in place.
        (cd "$root" && find . -type f | sort) >"$work/installed.txt"
        dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/packaged.txt"
        if ! diff -u "$work/installed.txt" "$work/packaged.txt"; then
            bad "package files differ from the install"
        fi
    fi
fi

[ "$fail" -eq 0 ] && echo "install checks passed"
exit $fail
