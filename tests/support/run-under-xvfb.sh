#!/bin/sh
# Runs a screen test program through the X11 platform on a virtual display of its own, so the
# screens are laid out, exposed and painted as on a desktop, which the offscreen platform does
# not always show. Programs started side by side each look for a free display from a number of
# their own.
set -u
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zd-xcb.XXXXXX") || exit 1
trap 'rm -rf "$runtime"' EXIT INT TERM
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=xcb
# A private session bus of its own too: without one, libdbus starts the desktop's (dbus-launch, on
# the display), forking from Qt's D-Bus thread, a child that under the address sanitizer can stop
# for ever before it runs the launcher.
xvfb-run -a -n $((500 + $$ % 400)) -s "-screen 0 1920x1080x24 -nolisten tcp" \
    /bin/sh "$(dirname "$0")/run-with-session-bus.sh" "$@"
