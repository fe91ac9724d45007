#!/usr/bin/env bash
# The window's language stays in the window: no CJK character (ideographs, CJK punctuation,
# full-width forms) in any file of src/core, src/platform or cli, comments included. The core
# reports values; src/gui makes the window's texts and cli its English ones.
# Usage: check-texts.sh ROOT
set -uo pipefail

root=${1:?usage: check-texts.sh ROOT}
# UTF-8 bytes of U+3000-U+303F, U+4E00-U+9FFF and U+FF00-U+FFEF, matched as bytes so that
# the check does not depend on the locale.
cjk='\xE3\x80[\x80-\xBF]|\xE4[\xB8-\xBF][\x80-\xBF]|[\xE5-\xE9][\x80-\xBF][\x80-\xBF]|\xEF[\xBC-\xBE][\x80-\xBF]|\xEF\xBF[\x80-\xAF]'

dirs=()
for d in src/core src/platform cli; do
    [ -d "$root/$d" ] && dirs+=("$root/$d")
done
if [ ${#dirs[@]} -eq 0 ]; then
    echo "check-texts: none of src/core, src/platform, cli under '$root'" >&2
    exit 2
fi

hits=$(LC_ALL=C grep -rnP "$cjk" "${dirs[@]}" | sed "s|^$root/||")
if [ -n "$hits" ]; then
    printf '%s\n' "$hits"
    echo "check-texts: $(printf '%s\n' "$hits" | wc -l) line(s) with CJK characters"
    exit 1
fi
echo "check-texts: no CJK characters in src/core, src/platform, cli"
