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

# XML that is well-formed, then the same cut short.
expect pass "xml-check $fx/three-comments.xfdf"
head -c 120 "$fx/three-comments.xfdf" >"$tmp/cut.xfdf"
expect fail "xml-check $tmp/cut.xfdf"
expect fail "xml-check $fx/no-such-file.xfdf"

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

# Presentations: two slide parts listed twice, then a third part that the list lacks.
mkdir -p "$tmp/deck/ppt/slides/_rels"
printf '<p:presentation><p:sldIdLst><p:sldId id="256"/><p:sldId id="257"/></p:sldIdLst></p:presentation>' \
  >"$tmp/deck/ppt/presentation.xml"
for n in 1 2; do printf '<p:sld/>' >"$tmp/deck/ppt/slides/slide$n.xml"; printf '<x/>' >"$tmp/deck/ppt/slides/_rels/slide$n.xml.rels"; done
(cd "$tmp/deck" && zip -qr "$tmp/two.pptx" ppt)
printf '<p:sld/>' >"$tmp/deck/ppt/slides/slide3.xml"
(cd "$tmp/deck" && zip -qr "$tmp/unlisted.pptx" ppt)
expect pass "pptx-slides $tmp/two.pptx 2"
expect fail "pptx-slides $tmp/two.pptx 3"
expect fail "pptx-slides $tmp/unlisted.pptx 3"
expect fail "pptx-slides $tmp/no-such-file.pptx 1"

expect pass "same-bytes $fx/checks-before.pdf $fx/text.pdf"
expect fail "same-bytes $fx/checks-before.pdf $fx/checks-inside.pdf"
expect fail "same-bytes $fx/checks-before.pdf $fx/no-such-file.pdf"

expect pass "outline $fx/outlined.pdf One@1|.Child@2|Two@2"
expect fail "outline $fx/outlined.pdf One@1|Child@2|Two@2"
expect fail "outline $fx/outlined.pdf One@1|.Child@2"
expect fail "outline $fx/no-such-file.pdf One@1"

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
# A pattern names the one file it matches; two matches name none.
expect pass "file-has $tmp/dump.t*t Button"
expect pass "file-lacks $tmp/dump.t*t Window \"ws_rail\""
cp "$tmp/dump.txt" "$tmp/dump2.txt"
expect fail "file-has $tmp/dump*.txt Button"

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

# expect_run pass|fail PROGRAM SCRIPT [FILE...]: a whole script against a stand-in program.
expect_run() {
  local want=$1 program=$2 script=$3 output status
  shift 3
  cases=$((cases + 1))
  output=$("$run_script" "$program" "$png_check" "$script" "$@" 2>&1)
  status=$?
  if { [ "$want" = pass ] && [ "$status" -ne 0 ]; } || { [ "$want" = fail ] && [ "$status" -eq 0 ]; }; then
    echo "WRONG: $(basename -- "$script") should $want"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $want: $(basename -- "$script")"
  fi
}

# A stand-in that announces one action, gives the driver time, and reports what it then sees.
# The driver watches for actions only when the script has a "log do" line.
cat >"$tmp/actor.sh" <<'ACTOR'
#!/usr/bin/env bash
file=${1:-}
case "$ACTION" in
  kill | kill-tear)
    mkdir -p "$QUORSEL_RECOVERY_DIR"
    head -c 100 /dev/zero >"$QUORSEL_RECOVERY_DIR/old.pdf"
    sleep 1.1
    head -c 200 /dev/zero >"$QUORSEL_RECOVERY_DIR/new.pdf"
    echo "automation: do $ACTION"
    sleep 20
    echo "survived"
    ;;
  touch)
    before=$(stat -c %Y -- "$file"); cp -- "$file" "$file.seen"
    echo "automation: do touch"
    sleep 1
    [ "$(stat -c %Y -- "$file")" != "$before" ] && cmp -s -- "$file" "$file.seen" && echo "touched, same bytes"
    ;;
  restore)
    cp -- "$file" "$file.seen"; printf x >>"$file"
    echo "automation: do restore"
    sleep 1
    cmp -s -- "$file" "$file.seen" && echo "restored"
    ;;
  sizes) for f in "$QUORSEL_RECOVERY_DIR"/*.pdf; do echo "size $(basename "$f") $(stat -c %s "$f")"; done ;;
esac
echo "env FOO=${FOO:-unset}"
ACTOR
chmod +x "$tmp/actor.sh"

printf 'log do touch\n#e2e env ACTION=touch\n#e2e stdout-has touched, same bytes\n' >"$tmp/touch.txt"
expect_run pass "$tmp/actor.sh" "$tmp/touch.txt" "$fx/text.pdf"
printf 'log do restore\n#e2e env ACTION=restore\n#e2e stdout-has restored\n#e2e same-bytes @FILE@ @ORIG@\n' >"$tmp/restore.txt"
expect_run pass "$tmp/actor.sh" "$tmp/restore.txt" "$fx/text.pdf"
# Without the driver acting, the stand-in reports nothing.
printf 'log do restore\n#e2e env ACTION=restore\n#e2e same-bytes @FILE@ @ORIG@\n' >"$tmp/no-restore.txt"
sed -i 's/do restore/do nothing-known/' "$tmp/actor.sh"
expect_run fail "$tmp/actor.sh" "$tmp/no-restore.txt" "$fx/text.pdf"
sed -i 's/do nothing-known/do restore/' "$tmp/actor.sh"
# SIGKILL: timeout reports 137 and the program never goes on.
printf 'log do kill\n#e2e env ACTION=kill\n#e2e exit 137\n#e2e stdout-lacks survived\n#e2e count @OUT@/recovery/*.pdf 2\n' >"$tmp/kill.txt"
expect_run pass "$tmp/actor.sh" "$tmp/kill.txt"
# kill-tear cuts the newest copy only; the rerun keeps the recovery folder.
printf 'log do kill-tear\n#e2e env ACTION=kill-tear\n#e2e exit 137\n#e2e rerun tear-rerun.txt\n' >"$tmp/tear.txt"
printf '#e2e env ACTION=sizes\n#e2e stdout-has size new.pdf 100\n#e2e stdout-has size old.pdf 100\n' >"$tmp/tear-rerun.txt"
expect_run pass "$tmp/actor.sh" "$tmp/tear.txt"
printf '#e2e env ACTION=none\n#e2e env FOO=bar baz\n#e2e stdout-has env FOO=bar baz\n' >"$tmp/env.txt"
expect_run pass "$tmp/actor.sh" "$tmp/env.txt"

# Modes, counts, encryption, key order, links.
mkdir -p "$tmp/m"
: >"$tmp/m/a.json"; : >"$tmp/m/b.json"; chmod 600 "$tmp/m/a.json" "$tmp/m/b.json"
expect pass "mode $tmp/m/*.json 600"
chmod 644 "$tmp/m/b.json"
expect fail "mode $tmp/m/*.json 600"
expect fail "mode $tmp/m/*.none 600"
expect pass "count $tmp/m/*.json 2"
expect pass "count $tmp/m/*.pdf 0"
expect fail "count $tmp/m/*.json 1"
expect pass "count $tmp/m/no-such-file 0"
expect pass "count $tmp/m/a.json 1"
# Highlights over one phone number of page 1 and the invoice number of page 2 (turned 90°).
expect pass "highlight-covers $fx/highlighted.pdf 1 555-123-4567"
expect pass "highlight-covers $fx/highlighted.pdf 2 INV-00042"
expect fail "highlight-covers $fx/highlighted.pdf 1 \"(555) 987-6543\""
expect fail "highlight-covers $fx/highlighted.pdf 1 555-123-4567 Call"
expect fail "highlight-covers $fx/highlighted.pdf 2 Invoice"
expect fail "highlight-covers $fx/patterns.pdf 1 555-123-4567"
expect fail "highlight-covers $fx/no-such-file.pdf 1 555-123-4567"
expect pass "needs-password $fx/locked.pdf"
expect fail "needs-password $fx/text.pdf"
expect pass "encryption $fx/locked.pdf sesame-6 R = 6"
expect fail "encryption $fx/locked.pdf sesame-6 R = 4"
expect fail "encryption $fx/locked.pdf wrong R = 6"
expect pass "encryption $fx/text.pdf - File is not encrypted"
expect fail "encryption $fx/locked.pdf - File is not encrypted"
expect pass "qpdf-check-pw $fx/locked.pdf sesame-6"
expect fail "qpdf-check-pw $fx/locked.pdf wrong"
expect pass "page-text-pw $fx/locked.pdf 1 sesame-6 Page 1"
expect fail "page-text-pw $fx/locked.pdf 1 wrong Page 1"
expect fail "page-text-pw $fx/locked.pdf 2 sesame-6 Page 1"
printf '{\n  "id": "a",\n  "name": {"x": 1, "y": [2]},\n  "len": 3\n}\n' >"$tmp/m/keys.json"
expect pass "json-keys $tmp/m/keys.json id name len"
expect fail "json-keys $tmp/m/keys.json id len name"
expect fail "json-keys $tmp/m/keys.json id name len x"
printf '#e2e symlink %s @OUT@/link\n#e2e mode @OUT@/link/a.json 600\n' "$tmp/m" >"$tmp/link.txt"
expect_run pass /bin/echo "$tmp/link.txt"

# pdfsig's report of a file it signed; an unsigned file reports no signature.
if command -v pdfsig >/dev/null && [ -f "$fx/signed.pdf" ]; then
  expect pass "pdfsig $fx/signed.pdf Signature is Valid."
  expect fail "pdfsig $fx/signed-flipped.pdf Signature is Valid."
  expect fail "pdfsig $fx/text.pdf Signature is Valid."
  expect fail "pdfsig $fx/no-such-file.pdf Signature"
fi
# The timestamp authority: a stand-in asks the address the script names for a token over its
# own bytes, and openssl checks that token against the authority's CA.
cat >"$tmp/stamper.sh" <<'STAMPER'
#!/usr/bin/env bash
url=$(sed -n 's/^log tsa //p' "$QUORSEL_SCRIPT")
dir=$(dirname -- "$QUORSEL_SCRIPT")
openssl ts -query -data "$0" -sha256 -cert -out "$dir/probe.tsq" 2>/dev/null
URL=$url DIR=$dir perl -e '
  use strict; use IO::Socket::INET;
  my ($host, $port, $path) = $ENV{URL} =~ m{^http://([^:/]+):(\d+)(/.*)?$} or exit 1;
  open(my $q, "<", "$ENV{DIR}/probe.tsq") or exit 1; binmode $q; local $/; my $body = <$q>; close $q;
  my $s = IO::Socket::INET->new(PeerAddr => $host, PeerPort => $port, Proto => "tcp") or exit 1;
  binmode $s;
  print $s "POST " . ($path || "/") . " HTTP/1.1\r\nHost: $host\r\nContent-Type: application/timestamp-query\r\n"
    . "Content-Length: " . length($body) . "\r\nConnection: close\r\n\r\n$body";
  my $answer = do { local $/; <$s> };
  my $at = index($answer, "\r\n\r\n");
  open(my $r, ">", "$ENV{DIR}/probe.tsr") or exit 1; binmode $r; print $r substr($answer, $at + 4); close $r;'
openssl ts -verify -in "$dir/probe.tsr" -data "$0" -CAfile "$dir/tsa/tsa-ca.pem" 2>&1
STAMPER
chmod +x "$tmp/stamper.sh"
printf '#e2e tsa
#e2e stdout-has Verification: OK
#e2e count @OUT@/tsa/r-1.tsr 1
log tsa @TSA@
' >"$tmp/tsa.txt"
expect_run pass "$tmp/stamper.sh" "$tmp/tsa.txt"
printf '#e2e stdout-has Verification: OK
log tsa @TSA@
' >"$tmp/no-tsa.txt"
expect_run fail "$tmp/stamper.sh" "$tmp/no-tsa.txt"

echo "$cases cases, $failures wrong"
[ "$failures" -eq 0 ]
