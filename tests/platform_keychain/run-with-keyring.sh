#!/bin/sh
# Runs a test program against a keyring of its own: a private D-Bus session bus with a
# gnome-keyring-daemon whose "login" keyring is created and unlocked with a throw-away password.
# Everything lives in a temporary home, so nothing of the user's own keyring is touched and it
# works as root without a desktop session.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/zd-keyring.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
       XDG_RUNTIME_DIR="$home/run"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
# A locked keyring is unlocked through the system prompter, which shows a window on whatever display
# it finds (a desktop's, a virtual one) and waits for someone to answer it. Without a display the
# prompt is refused at once, which the tests of a locked keyring expect.
unset DISPLAY WAYLAND_DISPLAY
# A test that locks the keyring unlocks it again with this password.
export ZD_TEST_KEYRING_PASSWORD=zd-test-keyring
dbus-run-session -- sh -c '
    eval "$(printf "%s" "$ZD_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    export GNOME_KEYRING_CONTROL
    "$@"
' keyring-session "$@"
