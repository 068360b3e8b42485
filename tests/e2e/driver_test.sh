#!/usr/bin/env bash
# The file checks of run-script.sh on hand-made inputs (make_fixtures): each case is one
# check line that must pass or fail. The program is stood in for by /bin/echo, which prints
# the arguments it was given.
#   driver_test.sh RUN_SCRIPT PNG_CHECK FIXTURES
set -uo pipefail

run_script=$1 png_check=$2 fx=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tirven-driver.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
cases=0

# expect pass|fail "CHECK LINE" [FILE...]
expect() {
  local want=$1 line=$2 output status
  shift 2
  cases=$((cases + 1))
  printf '#e2e exit 0\n#e2e %s\n' "$line" >"$tmp/script.txt"
  output=$("$run_script" /bin/echo "$png_check" "$tmp/script.txt" "$@" 2>&1)
  status=$?
  if { [ "$want" = pass ] && [ "$status" -ne 0 ]; } || { [ "$want" = fail ] && [ "$status" -eq 0 ]; }; then
    echo "WRONG: \"$line\" should $want"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  elif [ "$want" = fail ] && ! grep -q '^FAILED: ' <<<"$output"; then
    echo "WRONG: \"$line\" failed without naming the failed check"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $want: $line"
  fi
}

expect pass "qpdf-check $fx/checks-before.pdf"
expect fail "qpdf-check $fx/checks-broken.pdf"
expect fail "qpdf-check $fx/no-such-file.pdf"

# picture.png: green runs through 0..250, red and blue are full; a tenth is near magenta.
expect pass "colour-share $fx/picture.png 255,0,255 5 15"
expect fail "colour-share $fx/picture.png 255,0,255 50 100"
expect pass "colour-share $fx/picture.png 0,0,0 0 0"
expect fail "colour-share $fx/picture.png 0,0,0 1 100"
expect fail "colour-share $fx/no-such-file.png 0,0,0 0 100"

expect pass "pages $fx/pages.pdf 5"
expect fail "pages $fx/pages.pdf 4"
expect fail "pages $fx/no-such-file.pdf 1"
expect pass "page-text $fx/pages.pdf 2 Page 2"
expect fail "page-text $fx/pages.pdf 2 Page 3"
expect fail "page-text $fx/no-such-file.pdf 1 Page 1"

expect pass "same-bytes $fx/checks-before.pdf $fx/text.pdf"
expect fail "same-bytes $fx/checks-before.pdf $fx/checks-inside.pdf"
expect fail "same-bytes $fx/checks-before.pdf $fx/no-such-file.pdf"

expect pass "annots $fx/checks-before.pdf 1 none"
expect pass "annots $fx/checks-inside.pdf 1 Square"
expect fail "annots $fx/checks-inside.pdf 1 none"
expect fail "annots $fx/checks-inside.pdf 1 Square Square"
expect fail "annots $fx/checks-inside.pdf 1 Circle"
expect pass "annots $fx/ink.pdf 1 Ink"
expect pass "annots $fx/link.pdf 1 Link"
expect pass "annots $fx/link.pdf 2 none"
expect fail "annots $fx/link.pdf 9 none"
expect pass "annots $fx/forbidden.pdf 1 none"

expect pass "pdf-has $fx/checks-inside.pdf /Subtype/Square"
expect pass "pdf-has $fx/ink.pdf /Subtype/Ink"
expect pass "pdf-has $fx/ink.pdf /InkList[ ... /Subtype/Ink"
expect fail "pdf-has $fx/ink.pdf /Subtype/Ink ... /InkList["
expect fail "pdf-has $fx/checks-inside.pdf /Subtype/Square ... /Subtype/Ink"
expect fail "pdf-has $fx/checks-before.pdf /Subtype/Square"
expect fail "pdf-has $fx/no-such-file.pdf /Subtype/Square"

expect pass "ink-inside $fx/checks-before.pdf $fx/checks-inside.pdf 1"
expect pass "ink-inside $fx/text.pdf $fx/ink.pdf 1"
# Ink outside the new annotation's Rect; no change at all; no new annotation.
expect fail "ink-inside $fx/checks-before.pdf $fx/checks-outside.pdf 1"
expect fail "ink-inside $fx/checks-before.pdf $fx/text.pdf 1"
expect fail "ink-inside $fx/checks-inside.pdf $fx/checks-outside.pdf 1"

# A text file: its words, and a missing file, which lacks nothing because it is not there.
printf 'Window "navpane"\n  Button "Comments"\n' >"$tmp/dump.txt"
expect pass "file-has $tmp/dump.txt Window \"navpane\""
expect fail "file-lacks $tmp/dump.txt Window \"navpane\""
expect pass "file-lacks $tmp/dump.txt Window \"ws_rail\""
expect fail "file-lacks $tmp/no-such-file.txt Window"

# The program gets a copy of each file, and @FILE@ names the first copy.
cp "$fx/text.pdf" "$tmp/given.pdf"
expect pass "same-bytes @FILE@ $fx/text.pdf" "$tmp/given.pdf"
expect pass "stdout-has /files/1/given.pdf" "$tmp/given.pdf"
expect fail "stdout-has $tmp/given.pdf" "$tmp/given.pdf"
expect pass "stdout-has /files/2/text.pdf" "$tmp/given.pdf" "$fx/text.pdf"
# A file that does not exist is passed on unchanged.
expect pass "stdout-has /nonexistent/missing.pdf" /nonexistent/missing.pdf

# A rerun starts the program again without the files and with the second script's checks.
cp "$fx/text.pdf" "$tmp/given.pdf"
printf '#e2e stdout-lacks given.pdf\n' >"$tmp/second.txt"
expect pass "rerun second.txt" "$tmp/given.pdf"
printf '#e2e stdout-has given.pdf\n' >"$tmp/second.txt"
expect fail "rerun second.txt" "$tmp/given.pdf"

echo "$cases cases, $failures wrong"
[ "$failures" -eq 0 ]
