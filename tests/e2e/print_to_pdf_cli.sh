#!/usr/bin/env bash
# The Print to PDF service as the print system runs it: a three-page document with a 300 ppi
# photo printed through a private CUPS scheduler, the PDF it made handed to
# `tirven --print-to-pdf FILE --title T` with no window, and the results read back with qpdf,
# pdfinfo, pdftotext, pdfimages and mutool.
#   print_to_pdf_cli.sh BINARY FIXTURES
# Runs inside tests/tools/keyring-session.sh, so that saved policy passwords go to a real
# Secret Service of its own.
set -uo pipefail
# A grep at the end of a pipeline reads all its input (no -q): leaving at the first match
# would end the writer with SIGPIPE, which pipefail counts as a failure.

bin=$1 fx=$2
here=$(cd "$(dirname -- "$0")" && pwd)
for p in qpdf pdfinfo pdftotext pdfimages mutool lp xvfb-run; do
  command -v "$p" >/dev/null || { echo "$p is needed (scripts/setup)"; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tirven-p2p.XXXXXX")
chmod 0755 "$tmp"
finish() {
  "$here/../tools/cups-sandbox.sh" stop "$tmp/cups"
  rm -rf "$tmp"
}
trap finish EXIT
mkdir -p "$tmp/home" "$tmp/config/tirven"
settings=$tmp/config/tirven/print-to-pdf.json

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The service as the print dialog's entry starts it; NAME.{status,out,err} under $tmp.
service() {
  local name=$1
  shift
  env -u QUORSEL_SCRIPT -u DISPLAY HOME="$tmp/home" QUORSEL_PREFS="$tmp/config/tirven/prefs.json" \
    QUORSEL_HEADLESS=1 QUORSEL_NO_REMOTE=1 timeout 120 "$bin" --print-to-pdf "$@" \
    >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null
  echo $? >"$tmp/$name.status"
}

# settings PRESET FOLDER [POLICY [OPEN_AFTER]]
write_settings() {
  cat >"$settings" <<JSON
{
  "preset": "$1",
  "target": {"Folder": "$2"},
  "if_exists": "NumericSuffix",
  "open_after": ${4:-false},
  "watermark": " COPY ",
  "header": "<<date>>",
  "footer": "Page <<page>> of <<pages>>",
  "security_policy": "${3:-}"
}
JSON
}

# ---- the printed input: the scheduler's PDF of the generated document
"$here/../tools/cups-sandbox.sh" start "$tmp/cups" Office >/dev/null || { echo "the test scheduler did not start"; exit 1; }
export CUPS_SERVER=$tmp/cups/cups.sock
lp -d Office "$fx/print-photo.pdf" >/dev/null || { echo "lp failed"; exit 1; }
printed=
for _ in $(seq 1 600); do
  printed=$(ls "$tmp"/cups/printed/*.pdf 2>/dev/null | head -n 1)
  [ -n "$printed" ] && break
  sleep 0.1
done
[ -n "$printed" ] || { echo "the scheduler printed nothing"; cat "$tmp"/cups/logs/* 2>/dev/null; exit 1; }
cp "$printed" "$tmp/job.pdf"
"$here/../tools/cups-sandbox.sh" stop "$tmp/cups"
pdfinfo "$tmp/job.pdf" | grep '^Title:' >/dev/null && fail "the printed input already has a title"

# ---- each optimizer preset: the path on standard output, a sound file with the marks
ppi_of() { pdfimages -list "$1" 2>/dev/null | awk 'NR > 2 && $3 == "image" { print $13; exit }'; }
input_ppi=$(ppi_of "$tmp/job.pdf")
echo "printed input: $input_ppi ppi, $(stat -c %s "$tmp/job.pdf") bytes"
for preset in Standard HighQuality SmallestFileSize; do
  dir=$tmp/out-$preset
  mkdir -p "$dir"
  write_settings "$preset" "$dir"
  service "$preset" "$tmp/job.pdf" --title "Quarterly Report"
  out="$dir/Quarterly Report.pdf"
  [ "$(cat "$tmp/$preset.status")" = 0 ] || fail "$preset: exit $(cat "$tmp/$preset.status"): $(cat "$tmp/$preset.err")"
  [ "$(cat "$tmp/$preset.out")" = "$out" ] || fail "$preset: standard output is '$(cat "$tmp/$preset.out")'"
  [ -f "$out" ] || { fail "$preset: no $out"; continue; }
  qpdf --check "$out" >"$tmp/$preset.check" 2>&1 || fail "$preset: qpdf --check: $(tail -n 3 "$tmp/$preset.check")"
  pdftotext -f 2 -l 2 "$out" - | grep "Page 2 of 3" >/dev/null || fail "$preset: page 2 lacks the footer"
  pdftotext -f 1 -l 1 "$out" - | grep "Photo page" >/dev/null || fail "$preset: page 1 lost its text"
  pdfinfo "$out" | grep -x 'Title: *Quarterly Report' >/dev/null || fail "$preset: title $(pdfinfo "$out" | grep '^Title')"
  mutool show "$out" grep | grep -E '/ca 0?\.35([^0-9]|$)' >/dev/null || fail "$preset: no watermark opacity /ca 0.35"
  ppi=$(ppi_of "$out")
  echo "$preset: $ppi ppi, $(stat -c %s "$out") bytes"
  case $preset in
    Standard) [ "${ppi:-0}" -ge 140 ] && [ "${ppi:-0}" -le 160 ] || fail "Standard: the photo is at $ppi ppi, not 150" ;;
    HighQuality) [ "${ppi:-0}" = "$input_ppi" ] || fail "HighQuality: the photo is at $ppi ppi, not $input_ppi" ;;
    SmallestFileSize) [ "${ppi:-0}" -ge 90 ] && [ "${ppi:-0}" -le 100 ] || fail "SmallestFileSize: the photo is at $ppi ppi, not 96" ;;
  esac
done
# A second run numbers the name instead of replacing the first file.
service again "$tmp/job.pdf" --title "Quarterly Report"
[ "$(cat "$tmp/again.out")" = "$tmp/out-SmallestFileSize/Quarterly Report (2).pdf" ] ||
  fail "a second run wrote '$(cat "$tmp/again.out")'"

# ---- a stored password policy: R 6 with the policy's permissions
cat >"$tmp/config/tirven/security-policies.json" <<'JSON'
[
  {"name": "Board", "description": "", "encrypt_metadata": true, "id": "0123456789abcdef0123456789abcdef",
   "method": {"Password": {"require_open": true, "open_password": "open-sesame", "restrict": true,
     "permissions_password": "owner-key",
     "perms": {"print": true, "print_high": false, "modify": false, "assemble": false, "copy": false,
               "annotate": true, "fill_forms": true}}}},
  {"name": "Staff", "description": "", "encrypt_metadata": true, "id": "fedcba9876543210fedcba9876543210",
   "method": {"Password": {"require_open": true, "open_password": "staff-pw", "restrict": true,
     "permissions_password": null,
     "perms": {"print": true, "print_high": true, "modify": false, "assemble": true, "copy": false,
               "annotate": true, "fill_forms": true}}}}
]
JSON
mkdir -p "$tmp/locked"
write_settings Standard "$tmp/locked" Board
service board "$tmp/job.pdf" --title Minutes
locked=$tmp/locked/Minutes.pdf
[ "$(cat "$tmp/board.status")" = 0 ] || fail "Board: exit $(cat "$tmp/board.status"): $(cat "$tmp/board.err")"
qpdf --requires-password "$locked" || fail "Board: the file opens without a password"
qpdf --show-encryption --password=open-sesame "$locked" >"$tmp/board.enc" 2>&1
grep -q "R = 6" "$tmp/board.enc" || fail "Board: not revision 6: $(cat "$tmp/board.enc")"
for line in "extract for any purpose: not allowed" "print low resolution: allowed" "print high resolution: not allowed" \
  "modify document assembly: not allowed" "modify annotations: allowed" "modify other: not allowed"; do
  grep -q "$line" "$tmp/board.enc" || fail "Board: no '$line' in $(cat "$tmp/board.enc")"
done
grep -q "open-sesame\|owner-key" "$tmp/config/tirven/security-policies.json" &&
  [ -n "${TIRVEN_TEST_KEYRING:-}" ] && fail "the saved passwords stayed in the policy file"
qpdf --show-encryption --password=owner-key "$locked" | grep "owner password" >/dev/null ||
  fail "Board: the policy's permissions password is not the owner password"

# Restrictions without a permissions password: a random one, never the open password.
mkdir -p "$tmp/staff"
write_settings Standard "$tmp/staff" Staff
service staff "$tmp/job.pdf" --title Minutes
[ "$(cat "$tmp/staff.status")" = 0 ] || fail "Staff: exit $(cat "$tmp/staff.status"): $(cat "$tmp/staff.err")"
grep -qx "print to PDF: The restrictions of “Staff” use a random permissions password." "$tmp/staff.err" ||
  fail "Staff: standard error is '$(cat "$tmp/staff.err")'"
qpdf --show-encryption --password=staff-pw "$tmp/staff/Minutes.pdf" >"$tmp/staff.enc" 2>&1
grep -q "user password" "$tmp/staff.enc" || fail "Staff: the open password is not the user password"
grep -q "owner password" "$tmp/staff.enc" && fail "Staff: the open password lifts the restrictions"

# ---- what cannot be applied ends the service and writes nothing
refuse() {  # NAME PRESET POLICY ERROR
  local dir=$tmp/refused-$1
  mkdir -p "$dir"
  write_settings "$2" "$dir" "$3"
  service "refused-$1" "$tmp/job.pdf" --title Minutes
  [ "$(cat "$tmp/refused-$1.status")" = 1 ] || fail "$1: exit $(cat "$tmp/refused-$1.status")"
  [ "$(cat "$tmp/refused-$1.err")" = "error: $4" ] || fail "$1: standard error is '$(cat "$tmp/refused-$1.err")'"
  [ -z "$(ls -A "$dir")" ] || fail "$1: wrote $(ls -A "$dir")"
}
refuse gone Standard Vanished "The security policy “Vanished” no longer exists."
refuse pdfa1 PdfA1b "" "This program does not convert to PDF/A. Choose another preset in Print to PDF Settings."
refuse pdfa2 PdfA2b "" "This program does not convert to PDF/A. Choose another preset in Print to PDF Settings."
cat >"$tmp/config/tirven/security-policies.json" <<'JSON'
[{"name": "Unsaved", "description": "", "encrypt_metadata": true, "id": "00000000000000000000000000000001",
  "method": {"Password": {"require_open": true, "open_password": null, "restrict": false,
    "permissions_password": null,
    "perms": {"print": true, "print_high": true, "modify": true, "assemble": true, "copy": true,
              "annotate": true, "fill_forms": true}}}}]
JSON
refuse unsaved Standard Unsaved "The security policy “Unsaved” has no saved password, so the PDF was not protected."
# A target folder that is missing is not made.
write_settings Standard "$tmp/missing"
service missing "$tmp/job.pdf" --title Minutes
[ "$(cat "$tmp/missing.status")" = 1 ] || fail "missing folder: exit $(cat "$tmp/missing.status")"
grep -q "^error: " "$tmp/missing.err" || fail "missing folder: standard error is '$(cat "$tmp/missing.err")'"
[ -e "$tmp/missing" ] && fail "the missing folder was made"

# ---- open_after: the file opens in the window, and a note the service made shows in its
# status line (whoever printed never sees standard error)
cat >"$tmp/config/tirven/security-policies.json" <<'JSON'
[{"name": "Handout", "description": "", "encrypt_metadata": true, "id": "00000000000000000000000000000002",
  "method": {"Password": {"require_open": false, "open_password": null, "restrict": true,
    "permissions_password": null,
    "perms": {"print": true, "print_high": true, "modify": false, "assemble": false, "copy": false,
              "annotate": false, "fill_forms": false}}}}]
JSON
mkdir -p "$tmp/opened"
write_settings Standard "$tmp/opened" Handout true
printf 'wait 30\nassert-pages 3\nassert-tab Minutes\nassert-file %s\nassert-status The restrictions of “Handout” use a random permissions password.\nquit\n' \
  "$tmp/opened/Minutes.pdf" >"$tmp/open.txt"
env -u QUORSEL_PREFS HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" QUORSEL_NO_REMOTE=1 \
  QUORSEL_RECOVERY_DIR="$tmp/recovery" QUORSEL_SCRIPT="$tmp/open.txt" \
  timeout 120 xvfb-run -a "$bin" --print-to-pdf "$tmp/job.pdf" --title Minutes >"$tmp/open.out" 2>"$tmp/open.err" </dev/null
status=$?
[ "$status" = 0 ] || fail "open_after: exit $status: $(tail -n 5 "$tmp/open.err")"
grep -q "ASSERT FAILED" "$tmp/open.out" "$tmp/open.err" && fail "open_after: $(grep -h 'ASSERT FAILED' "$tmp/open.out" "$tmp/open.err")"
grep -q "automation: done (ok)" "$tmp/open.out" "$tmp/open.err" || fail "open_after: the script did not finish"
grep -q "automation: status ok: The restrictions of “Handout”" "$tmp/open.out" "$tmp/open.err" ||
  fail "open_after: the note is not in the status line"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all Print to PDF service checks passed"
