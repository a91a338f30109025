#!/bin/sh
# Runs a test program on a private D-Bus session bus of its own, so that what it shows through the
# desktop's services (notifications) reaches the test's own stand-ins and never the user's desktop.
# The bus lists no service folders: a service the machine has installed (a notification daemon,
# a keyring) is never started on demand, so the tests see only what they start themselves.
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session --config-file="$(dirname "$0")/session-bus.conf" -- "$@"
