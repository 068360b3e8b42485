#!/usr/bin/env bash
# Runs a command against a private Secret Service: a session bus of its own (dbus-run-session)
# with gnome-keyring's secrets component, its login keyring made and unlocked in a scratch HOME
# that goes at the end. The command sees TIRVEN_TEST_KEYRING=1.
#   keyring-session.sh COMMAND [ARG...]
set -uo pipefail
if [ -z "${TIRVEN_KEYRING_INNER:-}" ]; then
  for p in dbus-run-session gnome-keyring-daemon secret-tool; do
    command -v "$p" >/dev/null || { echo "$p is needed (scripts/setup)"; exit 1; }
  done
  scratch=$(mktemp -d)
  trap 'rm -rf -- "$scratch"' EXIT
  HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch \
    TIRVEN_KEYRING_INNER=1 dbus-run-session -- "$0" "$@"
  exit $?
fi
# Inside the private bus: the daemon forks off and answers on the bus before it returns.
printf 'keyring' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null || exit 1
export TIRVEN_TEST_KEYRING=1
"$@"
