#!/bin/sh
# Runs a test program on a private D-Bus session bus of its own, so that what it shows through the
# desktop's services (notifications) reaches the test's own stand-ins and never the user's desktop.
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- "$@"
