#!/usr/bin/env bash
# A screen reader's view of the window: the program on a private session bus with the
# desktop's accessibility service (at-spi2-core's bus launcher and registry), read through
# pyatspi as screen readers read it, while an automation script drives the window. Twice: with
# the reader's service on before the program starts, and turned on once its first page shows.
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
  failed=0
  for when in before after; do
    mkdir -p "$scratch/$when/home" "$scratch/$when/config" "$scratch/$when/run" "$scratch/$when/recovery"
    chmod 700 "$scratch/$when/run"
    HOME=$scratch/$when/home XDG_CONFIG_HOME=$scratch/$when/config XDG_DATA_HOME=$scratch/$when/data \
      XDG_RUNTIME_DIR=$scratch/$when/run TIRVEN_ACCESS_INNER=$when TIRVEN_ACCESS_OUT=$scratch/$when \
      dbus-run-session -- "$0" "$@" || { echo "FAILED: the service turned on $when the start"; failed=1; }
  done
  [ "$failed" -eq 0 ] && echo "passed"
  exit "$failed"
fi

bin=$1 pdf=$2 out=$TIRVEN_ACCESS_OUT
# What a screen reader does when it starts: accessibility on for the session (this starts the
# accessibility bus).
reader_starts() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null || { echo "FAILED: no accessibility bus"; exit 1; }
}
[ "$TIRVEN_ACCESS_INNER" = before ] && reader_starts
pdftotext -f 1 -l 1 "$pdf" "$out/page1.txt" || exit 1
cat >"$out/script.txt" <<SCRIPT
assert-pages 3
wait-file $out/read
key F10
wait-file $out/listen
key Escape
wait 5
key ctrl+f
wait 5
type tour
wait 5
key ctrl+a
wait-file $out/selected
key Escape
wait 5
key ctrl+a
wait-file $out/done
cmd shell:a11y-dump $out/a11y.txt
wait 5
quit
SCRIPT
env -u QUORSEL_PREFS QUORSEL_NO_REMOTE=1 QUORSEL_SCRIPT="$out/script.txt" QUORSEL_RECOVERY_DIR="$out/recovery" \
  "$bin" "$pdf" >"$out/app.out" 2>"$out/app.err" &
app=$!
if [ "$TIRVEN_ACCESS_INNER" = after ]; then
  # Once the first page shows, long after the program looked for the service and found none.
  for _ in $(seq 600); do
    grep -q 'automation: pages ok' "$out/app.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -q 'automation: pages ok' "$out/app.out" || echo "the first page did not show"
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus | grep -q 'boolean false' || { echo "FAILED: the program started the accessibility bus"; kill "$app"; exit 1; }
  reader_starts
fi
"$py" "$here/desktop_access.py" "$app" "$out/page1.txt" "$out/read" "$out/listen" "$out/selected" "$out/done"
reader=$?
# The script ends the program once the reader is done (or times out when it never was).
[ -f "$out/done" ] || touch "$out/read" "$out/listen" "$out/selected" "$out/done"
wait "$app"
status=$?
if [ "$reader" -ne 0 ] || [ "$status" -ne 0 ]; then
  echo "reader: $reader, program: $status"
  sed -n '1,60p' "$out/app.out" "$out/app.err"
  exit 1
fi
grep -q 'automation: done (ok)' "$out/app.out" || { echo "FAILED: the script did not end well"; cat "$out/app.out"; exit 1; }
