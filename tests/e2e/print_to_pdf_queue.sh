#!/usr/bin/env bash
# Print to PDF from the print system: `tirven --install-pdf-printer` adds the queue "Tirven PDF"
# to a private CUPS scheduler, `lp` prints R-intro through it for an ordinary user, and the
# service saves it in that user's Documents folder, owned by that user, with the input's text;
# a job for root is cancelled and saves nothing anywhere; `--remove-pdf-printer` takes the queue
# and its backend away.
#   print_to_pdf_queue.sh BINARY
# Runs as root (as the tests do): it adds a user of its own for the run and removes it again.
set -uo pipefail

bin=$1
here=$(cd "$(dirname -- "$0")" && pwd)
input=/usr/share/doc/r-doc-pdf/manual/R-intro.pdf
for p in lp lpstat pdftotext useradd userdel runuser; do
  command -v "$p" >/dev/null || { echo "$p is needed (scripts/setup)"; exit 1; }
done
[ -f "$input" ] || { echo "$input is needed (r-doc-pdf, scripts/setup)"; exit 1; }
[ "$(id -u)" = 0 ] || { echo "this script adds a user and a print queue backend: it runs as root"; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tirven-queue.XXXXXX")
chmod 0755 "$tmp"
user=tirvenpdf$$
finish() {
  "$here/../tools/cups-sandbox.sh" stop "$tmp/cups"
  userdel -r "$user" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap finish EXIT
useradd --create-home --home-dir "$tmp/home" --shell /usr/sbin/nologin "$user" || { echo "useradd failed"; exit 1; }

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

"$here/../tools/cups-sandbox.sh" start "$tmp/cups" >/dev/null || { echo "the test scheduler did not start"; exit 1; }
export CUPS_SERVER=$tmp/cups/cups.sock
# The scheduler's own backend folder.
export CUPS_SERVERBIN=$tmp/cups/bin

# ---- the queue and its backend
"$bin" --install-pdf-printer >"$tmp/install.out" 2>"$tmp/install.err" ||
  { echo "install failed: $(cat "$tmp/install.err")"; exit 1; }
grep -q "Added the print queue “Tirven PDF” (Tirven-PDF)" "$tmp/install.out" || fail "install said '$(cat "$tmp/install.out")'"
backend=$CUPS_SERVERBIN/backend/tirven-pdf
[ "$(stat -c '%a %U' "$backend")" = "700 root" ] || fail "the backend is $(stat -c '%a %U' "$backend")"
lpstat -v Tirven-PDF | grep -q "tirven-pdf:/" || fail "the queue's device: $(lpstat -v Tirven-PDF 2>&1)"
lpstat -l -p Tirven-PDF | grep -q "Description: Tirven PDF" || fail "the queue's description: $(lpstat -l -p Tirven-PDF 2>&1)"
"$backend" | grep -qx 'direct tirven-pdf "Tirven PDF" "Tirven PDF"' || fail "the backend does not list itself"

# wait_done JOB: the job has left the queue (completed or cancelled).
wait_done() {
  for _ in $(seq 1 1200); do
    lpstat -W not-completed -o Tirven-PDF 2>/dev/null | grep -q "^Tirven-PDF-$1 " || return 0
    sleep 0.1
  done
  return 1
}

# ---- a job for the user: R-intro, titled, saved in the user's Documents folder as the user
job=$(lp -U "$user" -d Tirven-PDF -t "R manual" "$input" | sed -n 's/.*Tirven-PDF-\([0-9]*\).*/\1/p')
[ -n "$job" ] || { echo "lp did not queue the job"; exit 1; }
wait_done "$job" || fail "job $job did not finish: $(tail -n 5 "$tmp/cups/logs/error_log" 2>/dev/null)"
out=$tmp/home/Documents/R\ manual.pdf
if [ -f "$out" ]; then
  [ "$(stat -c %U "$out")" = "$user" ] || fail "the saved file belongs to $(stat -c %U "$out")"
  pdftotext "$input" "$tmp/in.txt"
  pdftotext "$out" "$tmp/out.txt"
  cmp -s "$tmp/in.txt" "$tmp/out.txt" || fail "the saved text differs from R-intro's: $(diff "$tmp/in.txt" "$tmp/out.txt" | head -n 5)"
  echo "saved $(stat -c %s "$out") bytes, $(wc -l <"$tmp/out.txt") lines of text"
else
  fail "no $out: $(ls -la "$tmp/home" "$tmp/home/Documents" 2>&1 | tail -n 5); $(grep -i 'tirven' "$tmp/cups/logs/error_log" 2>/dev/null | tail -n 3)"
fi
# The job's private copy is gone.
ls /tmp/tirven-pdf.* >/dev/null 2>&1 && fail "a job folder was left: $(ls -d /tmp/tirven-pdf.*)"

# ---- a job for root is cancelled before anything of Tirven runs, and nothing is saved
job=$(lp -U root -d Tirven-PDF -t "refused" "$input" | sed -n 's/.*Tirven-PDF-\([0-9]*\).*/\1/p')
wait_done "$job" || fail "the root job $job did not finish"
grep -q "Tirven PDF: root is not an account that prints to PDF" "$tmp/cups/logs/error_log" ||
  fail "the root job was not refused: $(tail -n 5 "$tmp/cups/logs/error_log")"
ls /root/Documents/refused*.pdf "$tmp/home/Documents/refused"*.pdf >/dev/null 2>&1 && fail "a file was saved for the root job"
lpstat -p Tirven-PDF | grep -q "enabled" || fail "the refused job stopped the queue: $(lpstat -p Tirven-PDF)"

# ---- removed: the queue and the backend are gone; removing again is no error
"$bin" --remove-pdf-printer >"$tmp/remove.out" 2>&1 || fail "remove failed: $(cat "$tmp/remove.out")"
lpstat -v Tirven-PDF >/dev/null 2>&1 && fail "the queue is still there"
[ -e "$backend" ] && fail "the backend is still there"
"$bin" --remove-pdf-printer >"$tmp/again.out" 2>&1 || fail "a second remove failed: $(cat "$tmp/again.out")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all Print to PDF queue checks passed"
