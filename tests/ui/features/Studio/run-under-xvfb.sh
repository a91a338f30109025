#!/bin/sh
# Runs a studio test program on a virtual X display of its own. The web engine draws through a
# real window system, needs no GPU here, and (as CI runs as root) cannot start its sandbox as root:
# the sandbox is turned off for these programs only, and only for root.
set -u
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zd-studio.XXXXXX") || exit 1
trap 'rm -rf "$runtime"' EXIT INT TERM
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu ${QTWEBENGINE_CHROMIUM_FLAGS:-}"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# The engine's own code frees some objects through a base of another size (Chromium's, not ours):
# under the address sanitizer that one check is off for these programs, every other check stays.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}new_delete_type_mismatch=0"
# The engine also keeps objects until the process ends; the leak check leaves out only those.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/engine-leaks.supp"
# Programs started side by side each look for a free display from a number of their own.
exec xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
