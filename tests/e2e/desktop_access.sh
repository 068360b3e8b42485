#!/usr/bin/env bash
# A screen reader's view of the window: the program on a private session bus with the
# desktop's accessibility service (at-spi2-core's bus launcher and registry), read through
# pyatspi as screen readers read it, while an automation script drives the window.
#   desktop_access.sh BINARY PDF
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Debian's Python, which python3-pyatspi installs into (another python3 may come first on PATH).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if [ -z "${TIRVEN_ACCESS_INNER:-}" ]; then
  for p in dbus-run-session dbus-send pdftotext "$py" /usr/libexec/at-spi-bus-launcher /usr/libexec/at-spi2-registryd; do
    command -v "$p" >/dev/null || { echo "$p is needed (scripts/setup)"; exit 1; }
  done
  "$py" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is needed (scripts/setup)"; exit 1; }
  scratch=$(mktemp -d)
  trap 'rm -rf -- "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/config" "$scratch/run" "$scratch/recovery"
  chmod 700 "$scratch/run"
  HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run \
    TIRVEN_ACCESS_INNER=1 TIRVEN_ACCESS_OUT=$scratch dbus-run-session -- "$0" "$@"
  exit $?
fi

bin=$1 pdf=$2 out=$TIRVEN_ACCESS_OUT
# What a screen reader does when it starts: accessibility on for the session (this starts the
# accessibility bus).
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null || { echo "FAILED: no accessibility bus"; exit 1; }
pdftotext -f 1 -l 1 "$pdf" "$out/page1.txt" || exit 1
cat >"$out/script.txt" <<SCRIPT
assert-pages 3
wait-file $out/read
key F10
wait-file $out/done
cmd shell:a11y-dump $out/a11y.txt
wait 5
quit
SCRIPT
env -u QUORSEL_PREFS QUORSEL_NO_REMOTE=1 QUORSEL_SCRIPT="$out/script.txt" QUORSEL_RECOVERY_DIR="$out/recovery" \
  "$bin" "$pdf" >"$out/app.out" 2>"$out/app.err" &
app=$!
"$py" "$here/desktop_access.py" "$app" "$out/page1.txt" "$out/read" "$out/done"
reader=$?
# The script ends the program once the reader is done (or times out when it never was).
[ -f "$out/done" ] || touch "$out/read" "$out/done"
wait "$app"
status=$?
if [ "$reader" -ne 0 ] || [ "$status" -ne 0 ]; then
  echo "reader: $reader, program: $status"
  sed -n '1,60p' "$out/app.out" "$out/app.err"
  exit 1
fi
grep -q 'automation: done (ok)' "$out/app.out" || { echo "FAILED: the script did not end well"; cat "$out/app.out"; exit 1; }
echo "passed"
