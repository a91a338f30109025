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
# Under the address sanitizer the engine (Chromium inside it) frees some objects through a base of
# another size and keeps others past exit in libraries it has unloaded, where no report can be
# told from ours: for these programs only, that one check and the leak check are off.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}new_delete_type_mismatch=0:detect_leaks=0"
# Programs started side by side each look for a free display from a number of their own.
# On a private session bus of its own: see support/run-under-xvfb.sh. ZD_XVFB_EXTENSIONS turns
# extensions of the display off ("-extension GLX").
exec xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 1280x1024x24 -nolisten tcp ${ZD_XVFB_EXTENSIONS:-}" \
    /bin/sh "$(dirname "$0")/../../../support/run-with-session-bus.sh" "$@"
