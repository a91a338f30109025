#!/bin/sh
# Runs a program on the display under a window manager (openbox): it frames the windows (a border,
# a title bar above the content), so a window's frame and its content sit apart as on a desktop,
# which a bare virtual display never shows. Waits until the manager has taken the display.
set -u
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
        echo "the window manager did not start" >&2
        kill $manager 2>/dev/null
        exit 1
    fi
    sleep 0.05
done
"$@"
status=$?
kill $manager 2>/dev/null
exit $status
