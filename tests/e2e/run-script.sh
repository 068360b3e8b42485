#!/usr/bin/env bash
# Runs one automation script against the application and checks what it left behind.
#   run-script.sh BINARY PNG_CHECK SCRIPT [FILE...]
# The script runs in a fresh HOME with no remote control; "@OUT@" in it names the run's
# scratch folder. Comment lines "#e2e WORD ..." (skipped by the harness) say what to check
# after the run:
#   #e2e exit N                     the exit status (default 0)
#   #e2e stdout-has TEXT            standard output contains TEXT
#   #e2e stdout-lacks TEXT          standard output does not contain TEXT
#   #e2e stderr-has TEXT            standard error contains TEXT
#   #e2e file-has PATH TEXT         the file PATH contains TEXT
#   #e2e png PATH WIDTH HEIGHT      a PNG of that size that is not one flat colour
#   #e2e window-title TEXT          a window of the program was titled exactly TEXT at some
#                                   point (the window list is sampled while it runs; give
#                                   the script a long wait so that sampling sees it)
set -uo pipefail

binary=$1 png_check=$2 script=$3
shift 3

out=$(mktemp -d "${TMPDIR:-/tmp}/tirven-e2e.XXXXXX")
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/home" "$out/config" "$out/recovery"
sed "s|@OUT@|$out|g" "$script" >"$out/script.txt"

sample_titles=0
grep -q "^#e2e window-title " "$out/script.txt" && sample_titles=1

run() {
  env -u QUORSEL_NO_ISOLATION -u QUORSEL_PREFS -u QUORSEL_SCRIPT_VERBOSE \
    HOME="$out/home" XDG_CONFIG_HOME="$out/config" QUORSEL_NO_REMOTE=1 \
    QUORSEL_RECOVERY_DIR="$out/recovery" QUORSEL_SCRIPT="$out/script.txt" \
    timeout 120 "$binary" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null &
  local pid=$!
  : >"$out/windows"
  if [ "$sample_titles" -eq 1 ] && command -v xwininfo >/dev/null; then
    # Only the windows of this run: the program (the child of timeout) is in _NET_WM_PID.
    while kill -0 "$pid" 2>/dev/null; do
      program=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null | awk '{print $1}')
      [ -n "$program" ] || { sleep 0.05; continue; }
      for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
        if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $program\$"; then
          xprop -id "$id" _NET_WM_NAME 2>/dev/null >>"$out/windows"
        fi
      done
      sleep 0.05
    done
  fi
  wait "$pid"
}

# Xvfb refuses connections for a moment while it resets after its last client left, which a
# test running in parallel may just have caused.
status=0
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  run "$@"
  status=$?
  if [ "$status" -eq 1 ] && grep -q "the window could not be created" "$out/stderr"; then
    sleep 0.3
    continue
  fi
  break
done

echo "--- standard output"; cat "$out/stdout"
echo "--- standard error"; cat "$out/stderr"
echo "--- checks"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

want_exit=0
while IFS= read -r line; do
  case "$line" in
    "#e2e "*) ;;
    *) continue ;;
  esac
  read -r word rest <<<"${line#\#e2e }"
  case "$word" in
    exit) want_exit=$rest ;;
    stdout-has) grep -qF -- "$rest" "$out/stdout" || fail "standard output lacks \"$rest\"" ;;
    stdout-lacks) ! grep -qF -- "$rest" "$out/stdout" || fail "standard output has \"$rest\"" ;;
    stderr-has) grep -qF -- "$rest" "$out/stderr" || fail "standard error lacks \"$rest\"" ;;
    file-has)
      read -r path text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! grep -qF -- "$text" "$path"; then
        fail "$path lacks \"$text\""; echo "--- $path"; cat "$path"
      fi
      ;;
    png)
      read -r path width height <<<"$rest"
      "$png_check" "$path" "$width" "$height" || fail "screenshot $path"
      ;;
    window-title)
      if ! command -v xwininfo >/dev/null; then
        fail "xwininfo (x11-utils) is needed to read window titles"
      elif ! grep -qF -- "= \"$rest\"" "$out/windows"; then
        fail "no window was titled \"$rest\""; sort -u "$out/windows"
      fi
      ;;
    *) fail "unknown check \"$word\"" ;;
  esac
done <"$out/script.txt"

[ "$status" -eq "$want_exit" ] || fail "exit status $status, expected $want_exit"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
