#!/usr/bin/env bash
# Layering check. Each folder under src/ may include only its own layer and those below it:
# platform < core < gui < frontend < launcher < src/main.cpp. The command-line tool (cli/)
# sits on platform and core. platform, core and cli stay widget-free: no Qt Gui or Widgets
# header, whether named by class (<QColor>), by module (<QtGui/QColor>, <QtWidgets>) or by
# file (<qcolor.h>).
# Usage: check-layers.sh ROOT [QT_HEADERS]   (QT_HEADERS holds QtGui/ and QtWidgets/)
set -uo pipefail

root=${1:?usage: check-layers.sh ROOT [QT_HEADERS]}
qt=${2:-}
if [ -z "$qt" ]; then
    for d in /usr/include/*/qt6 /usr/include/qt6; do
        [ -d "$d/QtWidgets" ] && qt=$d && break
    done
fi

# The header names come from the installed modules, so a new Qt class is known without a list.
declare -A guiHeader=()
for module in QtGui QtWidgets; do
    if [ ! -d "$qt/$module" ]; then
        echo "check-layers: no $module headers under '$qt'" >&2
        exit 2
    fi
    for f in "$qt/$module"/*; do
        guiHeader[${f##*/}]=$module
    done
done

rankOf() {
    case $1 in
    platform) echo 0 ;;
    core) echo 1 ;;
    gui) echo 2 ;;
    frontend) echo 3 ;;
    launcher) echo 4 ;;
    main) echo 5 ;;
    *) echo -1 ;;
    esac
}

violations=0
files=0
report() {
    echo "$1:$2: $3"
    violations=$((violations + 1))
}

checkFile() {
    local file=$1 layer=$2 rank=$3 widgetFree=$4
    local rel=${file#"$root"/}
    local line text target top targetRank
    files=$((files + 1))
    while IFS=: read -r line text; do
        [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\<\"]([^\>\"]+)[\>\"] ]] || continue
        target=${BASH_REMATCH[1]}
        if [[ $target == */* ]]; then
            top=${target%%/*}
            targetRank=$(rankOf "$top")
            if [ "$targetRank" -gt "$rank" ]; then
                report "$rel" "$line" "$layer includes $target from the higher layer $top"
            fi
        fi
        if [ "$widgetFree" = 1 ]; then
            case $target in
            QtGui | QtWidgets | QtGui/* | QtWidgets/*)
                report "$rel" "$line" "widget-free $layer includes $target" ;;
            *)
                if [[ $target != */* && -n ${guiHeader[$target]:-} ]]; then
                    report "$rel" "$line" "widget-free $layer includes ${guiHeader[$target]} header $target"
                fi ;;
            esac
        fi
    done < <(grep -n '#[[:space:]]*include' "$file")
}

sources() {
    [ -d "$1" ] && find "$1" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | sort
}

if [ ! -d "$root/src" ]; then
    echo "check-layers: no src/ under '$root'" >&2
    exit 2
fi
while read -r f; do
    [ -n "$f" ] || continue
    rel=${f#"$root"/src/}
    if [ "$rel" = main.cpp ]; then
        checkFile "$f" main 5 0
        continue
    fi
    layer=${rel%%/*}
    rank=$(rankOf "$layer")
    if [ "$rel" = "$layer" ] || [ "$rank" -lt 0 ]; then
        report "src/$rel" 0 "file outside the layer folders"
        continue
    fi
    checkFile "$f" "$layer" "$rank" $([ "$rank" -le 1 ] && echo 1 || echo 0)
done < <(sources "$root/src")
while read -r f; do
    [ -n "$f" ] && checkFile "$f" cli 1 1
done < <(sources "$root/cli")

if [ "$files" -eq 0 ]; then
    echo "check-layers: no source files found under '$root'" >&2
    exit 2
fi
if [ "$violations" -gt 0 ]; then
    echo "check-layers: $violations violation(s) in $files files"
    exit 1
fi
echo "check-layers: $files files, layers respected"
