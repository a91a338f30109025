#!/bin/sh
# A clean install into a temporary prefix holds the program, its desktop entry, its icon and its
# AppStream data; the entry names that program and that icon, and both validators accept the
# files when this machine has them.
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

id=local.zadudozere.ZADUDOZERE
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[ -x "$prefix/bin/ZADUDOZERE" ] || fail "no program bin/ZADUDOZERE"
# The helper that decodes pictures from outside sits beside the modules (the program looks there).
helper=$(find "$prefix" -path '*/zadudozere/zadudozere-picture-decoder' -type f | head -n 1)
[ -n "$helper" ] && [ -x "$helper" ] || fail "no picture helper <libdir>/zadudozere/zadudozere-picture-decoder"
[ -f "$entry" ] || fail "no desktop entry share/applications/$id.desktop"
[ -f "$metainfo" ] || fail "no AppStream data share/metainfo/$id.metainfo.xml"
[ "$failed" = 0 ] || exit 1

value() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
icon=$prefix/share/icons/hicolor/scalable/apps/$(value Icon).svg
[ -s "$icon" ] || fail "the entry's icon $(value Icon) is not installed as a scalable icon"
grep -q '<svg' "$icon" 2>/dev/null || fail "the installed icon is no SVG"
[ -x "$prefix/bin/$(value Exec)" ] || fail "the entry starts $(value Exec), which is not the installed program"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the AppStream data does not launch $id.desktop"

# The modules the program loads on first use (audio, studio) are installed where it looks for them.
home=$(mktemp -d)
# The loop below reads the file from its first round, before the program may have opened it.
: >"$home/errors"
env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    ZADUDOZERE_TEST_HOOKS=1 ZADUDOZERE_TEST_MODULES=1 "$prefix/bin/ZADUDOZERE" >/dev/null 2>"$home/errors" &
program=$!
waited=0
while [ "$(grep -c '^zd-test-hook module' "$home/errors")" -lt 2 ] && [ "$waited" -lt 600 ] && kill -0 "$program" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
done
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
for module in audio studio; do
    grep -q "^zd-test-hook module $module: loaded$" "$home/errors" \
        || fail "the installed program cannot load its $module module: $(cat "$home/errors")"
done
rm -rf "$home"

if command -v desktop-file-validate >/dev/null; then
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refused the entry"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
else
    echo "desktop-file-validate is not installed: the entry was not validated"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused the AppStream data"
else
    echo "appstreamcli is not installed: the AppStream data was not validated"
fi
exit "$failed"
