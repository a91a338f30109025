#!/usr/bin/env bash
# Runs the application against the stand-in server: installs what is missing, builds, starts
# zadudozere-server on 127.0.0.1:8765 with its data in ${XDG_DATA_HOME:-~/.local/share}/zadudozere-server,
# then the application; the server stops when the application exits.
#
# Settings (environment):
#   ZADUDOZERE_SEED_EMAIL, ZADUDOZERE_SEED_PASSWORD  the account created when the data folder is new
#   BUILD_DIR                                        the build folder (default: build/)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
port=8765
data="${XDG_DATA_HOME:-$HOME/.local/share}/zadudozere-server"
seed_email="${ZADUDOZERE_SEED_EMAIL:-producer@zadudozere.local}"
seed_password="${ZADUDOZERE_SEED_PASSWORD:-zadudozere-local-1}"

"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

# Everything below goes into the data folder: password hashes, mailed codes, the owner key.
umask 077
mkdir -p "$data"
chmod 700 "$data"
# The owner key exists only in this file; the server reads it at start.
owner_key="$data/owner-key.txt"
if [ ! -s "$owner_key" ]; then
  (umask 077 && od -An -tx1 -N32 /dev/urandom | tr -d ' \n' > "$owner_key")
fi

if [ -e "$data/zadudozere-server.sqlite" ]; then
  echo "Data folder: $data (existing; the seed account was made when it was new)"
else
  echo "Data folder: $data (new)"
fi
echo "Seed account: $seed_email"
echo "Seed password: $seed_password"
echo "Owner key file: $owner_key"
echo "Server log: $data/server.log"

started="$data/server.out"
: > "$started"
# The password goes through the environment, not the command line, so other users' process
# listings never show it.
ZADUDOZERE_SEED_PASSWORD="$seed_password" "$build/server/zadudozere-server" \
  --port "$port" --data "$data" --owner-key-file "$owner_key" --seed-email "$seed_email" \
  >"$started" 2>>"$data/server.log" &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid"
    wait "$server_pid" || true
  fi
}
trap stop_server EXIT

for _ in $(seq 1 150); do
  if grep -q "listening on" "$started"; then
    break
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "zadudozere-server did not start:" >&2
    tail -n 5 "$data/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "listening on" "$started"; then
  echo "zadudozere-server did not report that it listens" >&2
  exit 1
fi
cat "$started"

# The studio's web engine refuses to start its sandbox as root; only then does it run without one.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
"$build/src/ZADUDOZERE"
