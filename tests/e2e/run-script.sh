#!/usr/bin/env bash
# Runs one automation script against the application and checks what it left behind.
#   run-script.sh BINARY PNG_CHECK SCRIPT [FILE...]
# The program is given 120 seconds, or TIRVEN_E2E_TIME_LIMIT seconds when that is set.
# The script runs in a fresh HOME with no remote control; "@OUT@" in it names the run's
# scratch folder. Comment lines "#e2e WORD ..." (skipped by the harness) say what to check
# after the run:
#   #e2e exit N                     the exit status (default 0)
#   #e2e stdout-has TEXT            standard output contains TEXT
#   #e2e stdout-lacks TEXT          standard output does not contain TEXT
#   #e2e stderr-has TEXT            standard error contains TEXT
#   #e2e stderr-lacks TEXT          standard error does not contain TEXT
#   #e2e file-has PATH TEXT         the file PATH contains TEXT (a PATH with "*" names the one
#                                   file it matches)
#   #e2e file-lacks PATH TEXT       the file PATH exists and does not contain TEXT (PATH as for
#                                   file-has)
#   #e2e file-order PATH TEXT...    the file PATH holds each TEXT after where the one before it
#                                   begins (quote TEXTs with spaces)
#   #e2e png PATH WIDTH HEIGHT      a PNG of that size that is not one flat colour
#   #e2e colour-share PATH R,G,B MIN MAX  between MIN and MAX percent of the PNG's pixels are
#                                   within 24 of that colour in every channel
#   #e2e window-title TEXT          a window of the program was titled exactly TEXT at some
#                                   point (the window list is sampled while it runs; give
#                                   the script a long wait so that sampling sees it)
#   #e2e window-geometry WORD...    one window of the program took these geometries in this
#                                   order (others may come between) and has the last one at
#                                   the end: "first" is the window's first geometry, "screen"
#                                   the whole X screen, anything else WxH+X+Y (sampled like
#                                   titles: each state needs a long wait; @OUT@/geometry-seen
#                                   is made once the first is sampled, for a script to wait
#                                   for before it changes the window)
#   #e2e zoom-steps WORD...         the zooms of the state lines ("log state") step along the
#                                   zoom ladder: WORD i ("in" or "out") says how the zoom of
#                                   state line i+1 follows from that of state line i
#   #e2e page-match PNG PDF PAGE    the first page drawn in the screenshot PNG matches
#                                   `mutool draw -r 72` of page PAGE of PDF (png_check --match)
#   #e2e page-differs PNG PDF PAGE  a page of that size is found but differs (a control: the
#                                   comparison tells pages apart)
#   #e2e qpdf-check PATH            `qpdf --check PATH` passes (exit status 0, no warnings); a
#                                   PATH with "*" names the one file it matches
#   #e2e pages PATH N               `qpdf --show-npages PATH` gives N
#   #e2e detach-list PATH NAME...   `pdfdetach -list PATH` lists exactly these names in this
#                                   order (quote names with spaces), and `pdfdetach -save`
#                                   writes each of them
#   #e2e detach-count PATH N        `pdfdetach -list PATH` lists N files
#   #e2e tree PATH FILES DEPTH      before the run: FILES small files spread over DEPTH nested
#                                   folder levels below PATH, plus a dot-file, a dot-folder with
#                                   a file, a link "linked.txt" to a file outside and a link
#                                   "linkdir" to a folder outside
#   #e2e page-text PATH PAGE TEXT   `pdftotext -f PAGE -l PAGE PATH -` contains TEXT
#   #e2e text-joined PATH PAGE TEXT  with all white space taken out, both pdftotext and
#                                   `mutool draw -F txt` of page PAGE contain TEXT (so long
#                                   texts wrapped over many lines are checked whole)
#   #e2e peer-list TOOL PATH TEXT   TOOL is pdfimages (run as `pdfimages -list`) or pdffonts; a
#                                   line it prints for PATH, runs of spaces made one, holds TEXT
#   #e2e embedded-equals PATH FILE  an /EmbeddedFile stream of PATH, decoded by
#                                   `qpdf --show-object=N --filtered-stream-data`, holds exactly
#                                   FILE's bytes
#   #e2e same-bytes A B             the two files hold the same bytes (A may be a pattern, as
#                                   for qpdf-check)
#   #e2e page-rot PATH PAGE DEG     `pdfinfo -f PAGE -l PAGE PATH` gives the page the rotation DEG
#   #e2e xml-check PATH             `xmllint --noout PATH` passes: the file is well-formed XML
#                                   (PATH as for qpdf-check)
#   #e2e outline PATH ITEMS         `mutool show PATH outline` lists exactly ITEMS: "|" between
#                                   items, each one "." per level below the top, the title,
#                                   "@" and the page ("One@1|.Child@2|Two@2")
#   #e2e annots PATH PAGE SUBTYPE...  the /Subtype of each entry of /Annots of page PAGE
#                                   (1 for the first) of PATH, in order, read with
#                                   `qpdf --json`; "none" alone: the page has no annotations
#   #e2e highlight-covers PATH PAGE TEXT...  each TEXT's words (quote TEXTs with spaces), as
#                                   `pdftotext -bbox` places them on page PAGE, lie inside the
#                                   QuadPoints (`qpdf --json`) of one Highlight, within 1 point,
#                                   on turned pages too (tests/e2e/highlight_covers.pl)
#   #e2e redact-covers PATH PAGE TEXT...  the same for the Redact marks of the page, within
#                                   half a point
#   #e2e pdf-has PATH TEXT          a line of `mutool show PATH grep` (one object per line,
#                                   keys sorted, compact syntax such as /IC[1 1 1] or
#                                   /State(Accepted)) holds TEXT; " ... " in TEXT stands for
#                                   anything on that line ("/Contents(Thanks) ... /IRT")
#   #e2e pdf-lacks PATH TEXT        PATH exists and no line of `mutool show PATH grep` holds
#                                   TEXT (matched as pdf-has matches)
#   #e2e draw-text PATH PAGE TEXT   a line of `mutool draw -F txt` of page PAGE of PATH (its
#                                   annotations drawn too) holds TEXT
#   #e2e draw-text-lacks PATH PAGE TEXT  no line of that drawing (what the crop box shows) holds
#                                   TEXT
#   #e2e ink-inside BEFORE AFTER PAGE  page PAGE of both files drawn by `mutool draw -r 72`
#                                   differs in at least one pixel, and every pixel that
#                                   differs by more than 32 in a channel lies inside a Rect
#                                   of an annotation that AFTER has on that page and BEFORE
#                                   has not, grown by its border width + 1 point (the page
#                                   must be unrotated; png_check --ink-inside)
#   #e2e page-text-lacks PATH PAGE TEXT  the text of that page (as page-text reads it) does
#                                   not contain TEXT
#   #e2e same-render A B [PAGE]     `mutool draw -r 72` of page PAGE (every page when left
#                                   out) gives the same pixels for A and B
#   #e2e struct-count PATH ROLE N   `pdfinfo -struct PATH` lists N elements of type ROLE (the
#                                   first word of an element line)
#   #e2e a11y-consistent PATH       the ParentTree agrees with the structure tree and the page
#                                   content, both ways (tests/a11y/parent_tree_check.py)
#   #e2e ink-within BEFORE AFTER PAGE X0 Y0 X1 Y1  as ink-inside, but every differing pixel lies
#                                   inside the user-space rectangle X0 Y0 X1 Y1 of the page,
#                                   grown by 1 point
#   #e2e rerun SCRIPT               after these checks, SCRIPT (beside this script) runs as
#                                   the next start of the program: the same HOME, settings
#                                   and recovery folders, no FILE arguments (@FILE@ still names
#                                   the first copy), its own checks
#   #e2e keyring                    the program runs under tests/tools/keyring-session.sh: a
#                                   private session bus with an unlocked gnome-keyring
#   #e2e secret-has ATTR VALUE ... SECRET  with keyring: `secret-tool lookup ATTR VALUE ...`,
#                                   run in that session after the program ended, prints SECRET
#   #e2e env NAME=VALUE             the program runs with NAME set to VALUE (after the
#                                   driver's own settings, so it may replace them); every
#                                   instance, peers included, gets it
#   #e2e peer SCRIPT                another instance of the program runs SCRIPT (beside this
#                                   script) at the same time, without FILE arguments, with its
#                                   own HOME, settings, recovery and sharing folders
#                                   (@OUT@/peer-N/home, config, recovery and share, N counting
#                                   the peer lines from 1) and the same @OUT@; SCRIPT's own
#                                   "#e2e env" and "#e2e mkdir" lines apply to it, its checks
#                                   run after this script's, and both must pass
#   #e2e mode GLOB MODE             GLOB matches, and every match has the permission bits
#                                   MODE (octal, as stat %a)
#   #e2e count GLOB N               N paths match GLOB (quote nothing; no match counts 0)
#   #e2e size PATH N                PATH is a file of N bytes
#   #e2e needs-password GLOB        GLOB matches, and `qpdf --requires-password` says each
#                                   match is encrypted with a user password
#   #e2e encryption PATH PW TEXT    `qpdf --show-encryption --password=PW PATH` ("-" for no
#                                   password) accepts the password and has a line holding TEXT
#   #e2e qpdf-check-pw PATH PW      `qpdf --password=PW --check PATH` passes without warnings
#   #e2e page-text-pw PATH PAGE PW TEXT  the text of that page read with `pdftotext -upw PW`
#                                   contains TEXT
#   #e2e image-list PATH TEXT       a line of `pdfimages -list PATH` holds TEXT
#   #e2e json-keys GLOB KEY...      GLOB matches, and the JSON object in each match has exactly
#                                   these keys, in order
#   #e2e inflate PATH OUT           OUT becomes `zlib-flate -uncompress` of PATH (qpdf's), for
#                                   the checks after this line; fails when PATH does not inflate
#   #e2e age S                      before the run: the FILE copies are dated S seconds back
#   #e2e symlink TARGET LINK        before the run: LINK is made a symbolic link to TARGET
#   #e2e clipboard-empty            the run gets a display of its own, its clipboard made to hold an
#                                   empty text (xclip), whatever another test copies meanwhile
#   #e2e mkdir PATH [MODE]          before the run: PATH is made a folder (with the permission
#                                   bits MODE, octal, when given)
#   #e2e webdav [SERVERPATH LOCAL]...  before the run: Apache's WebDAV on 127.0.0.1 (a free port),
#                                   stopped by its pid after the checks; "/basic/" is a folder
#                                   for user ann, password s3cret (Basic sign-in); "@DAV@" is
#                                   http://127.0.0.1:PORT. Each LOCAL file is put at SERVERPATH
#                                   (below the server's root, "/basic/..."), at the first run only
#   #e2e dav-same SERVERPATH LOCAL  `curl` of SERVERPATH (as ann) gives the bytes of LOCAL
#   #e2e dav-has SERVERPATH         SERVERPATH exists on the server (`curl` gets it)
#   #e2e cups [QUEUE...]           before the run: a private CUPS scheduler (tests/tools/
#                                   cups-sandbox.sh) with these queues, the first the default
#                                   (none: no queues); the program gets CUPS_SERVER for it
#   #e2e printed JOB TEXT...        that scheduler's job JOB printed one page per TEXT, each
#                                   page's pdftotext holding its TEXT (quote TEXTs with spaces)
#   #e2e printed-booklet JOB N      job JOB printed the booklet sheets of N pages that each show
#                                   "Page K" (pdftotext -layout): every side holds the two
#                                   pages of booklet order, left to right
#   #e2e job-options JOB OPTION...  job JOB's options include each OPTION (NAME=VALUE)
#   #e2e mail-handler [SECONDS]     before the run: the run's XDG folders name a small recording
#                                   program as the mailto handler; each address it is handed
#                                   becomes a line of @OUT@/mail.txt, and it then takes SECONDS
#                                   (default 0) to return, as a slow mail program does
#   #e2e mail-hook SECONDS          before the run: xdg-email finds a hook first on the run's PATH
#                                   (as a desktop's mail program), which adds the mailto: address
#                                   it is handed as a line of @OUT@/mail.txt and takes SECONDS to
#                                   return, so that xdg-email itself waits for it
#   #e2e crop-visible PATH PAGE HEIGHT  page PAGE of PATH has the CropBox (`pdfinfo -box`, within
#                                   1 point) that is the part of the current page the last
#                                   "log state" line shows in the view: its page_rect clipped to
#                                   its view, mapped at its page_scale onto an unturned page of
#                                   that HEIGHT whose media box starts at 0 0
#   #e2e serve STATUS TYPE BODY     before the run: a server on 127.0.0.1 (a free port) answers
#                                   every request with STATUS, content type TYPE and BODY (the
#                                   rest of the line), keeping each request as @OUT@/request-N;
#                                   its port replaces "00000" of "127.0.0.1:00000" in the FILE
#                                   copies and in the script (its "#e2e write" lines included);
#                                   it is stopped (by its pid) when the run ends
#   #e2e write PATH TEXT            before the run: PATH (its folder made) holds the line TEXT
#   #e2e http-dir DIR               before the run: `python3 -m http.server` on 127.0.0.1 (a free
#                                   port) over the folder DIR beside the script; "@PORT@" in the
#                                   script is its port; it is stopped (by its pid) when the run ends
#   #e2e sound PATH RATE CHANNELS SECONDS  `soxi` reads PATH as a sound of RATE Hz and CHANNELS
#                                   channels lasting at least SECONDS and less than a second more
#   #e2e copy NAME                  before the run: the generated fixture NAME (beside the
#                                   first FILE) is copied into @OUT@, not opened
#   #e2e fragment TEXT              the program's first argument is the first FILE's copy
#                                   followed by "#TEXT" (open parameters on the command line)
#   #e2e tsa [SECONDS]              before the run: an RFC 3161 timestamp authority on 127.0.0.1
#                                   (a free port, tests/e2e/tsa_server.sh, its CA in
#                                   @OUT@/tsa/tsa-ca.pem); "@TSA@" in the script is its address;
#                                   it waits SECONDS (default 0) before each answer; it is
#                                   stopped (by its pid) when the run ends
#   #e2e pdfsig PATH TEXT           `pdfsig -nocert PATH` reports TEXT
#   #e2e zip-ok PATH                `unzip -t PATH` passes and `xmllint --noout` accepts every
#                                   .xml and .rels part of the package
#   #e2e html-ok PATH               `tidy -q -e PATH` reports no error (warnings allowed)
#   #e2e office-text PATH TEXT      LibreOffice headless (a private profile) turns PATH into a
#                                   PDF (.html and .htm through its "HTML (StarWriter)" import)
#                                   whose `pdftotext` contains TEXT; one conversion per PATH
#   #e2e office-side PATH SIDE TEXT in that PDF the first line holding TEXT sits at SIDE of its
#                                   page's text (`pdftotext -bbox-layout`): left, right, centre,
#                                   or full (reaching both)
#   #e2e xlsx-sheets PATH N         python3-openpyxl (/usr/bin/python3) opens the workbook PATH and finds N worksheets
#   #e2e pptx-slides PATH N         the presentation PATH holds N slide parts (`unzip -Z1`) and
#                                   its ppt/presentation.xml lists N slides
#   #e2e escl-server N|refuse      before the run: the loopback eSCL scanner (the program
#                                   TIRVEN_ESCL_LOOP names) on 127.0.0.1 with N feeder pages, each
#                                   a 300 dpi JPEG of an A4 page with the sentence "The ferry
#                                   leaves at seven.", or refusing every scan job with 409;
#                                   "@ESCL@" in the script is its base URL; it is stopped (by its
#                                   pid) when the run ends
#   #e2e sane-test                  the program runs with SANE_CONFIG_DIR naming a folder that
#                                   enables only SANE's test backend
#   #e2e page-size PATH PAGE W H    `pdfinfo` gives page PAGE of PATH the size W x H points,
#                                   each within 0.1
# "@ORIG@" and "@ORIG2@" name untouched copies of the first and second FILE. The copies and
# their folders have modes 644 and 755.
# While the program runs, a line "automation: do ACTION" on its standard output (the script's
# "log do ACTION") makes the driver act at once: "kill" sends SIGKILL to the program;
# "kill-tear" also cuts the newest .pdf of the recovery folder to half its length; "touch"
# gives @FILE@ a new modification time with the same bytes (and then makes @OUT@/touched, for
# a script to wait-file for); "restore" puts @FILE@'s original
# bytes back; "empty" truncates @FILE@ to nothing, as a program that writes over its output does; "eml-attachment EML PDF" writes the attachment of the message EML (as the mail
# outbox writes it, base64) to PDF at once, whole or not at all, so that a peer may open it.
# Each line is acted on once; a peer's lines are acted on as well.
# The FILE arguments are copied into the scratch folder first and the program is given the
# copies, so that a script that saves never writes over a fixture of the build; a FILE that
# does not exist is passed on as it is. "@FILE@" in the script names the first FILE's copy. "@VIEW_X0@", "@VIEW_Y0@", "@VIEW_X1@",
# "@VIEW_Y1@" (the document view's edges in window points), "@VIEW_CX@" and "@VIEW_CY@" (its
# centre), each optionally with an offset ("@VIEW_Y0+156@"), are read from the state line of
# a first, probing run of the program with the same files, so that positions in a script
# follow the view wherever the window's panels put it. "@FILE2@" and "@FILE3@" name the second
# and third FILE's copies. With "#e2e no-args" the program starts without the FILE arguments
# (the script opens them itself). "#e2e probe LINE" lines are script lines the probing run
# runs before it logs the state (a mode whose bar takes room from the view, say), each
# followed by a short wait.
set -uo pipefail
# A grep at the end of a pipeline reads all its input (no -q): leaving at the first match
# would end the writer with SIGPIPE, which pipefail counts as a failure.

binary=$1 png_check=$2 script=$3
# A script that needs an empty clipboard gets a display of its own: scripts running beside it on
# the shared display copy text to theirs.
if [ -z "${TIRVEN_E2E_OWN_DISPLAY:-}" ] && grep -x '#e2e clipboard-empty' "$script" >/dev/null; then
  TIRVEN_E2E_OWN_DISPLAY=1 exec xvfb-run -a "$0" "$@"
fi
# The font atlases are built once for all the scripts of a build, as a user's start builds
# them once (the scratch HOME of each run would otherwise build them on every start).
font_cache=${TIRVEN_E2E_FONT_CACHE:-$(dirname -- "$binary")/e2e-font-cache}
shift 3
# The usual umask, so that "mode" checks of the user's documents (0666 less it) mean the same
# on every machine.
umask 022

fixtures=
[ "$#" -gt 0 ] && fixtures=$(dirname -- "$1")
out=$(mktemp -d "${TMPDIR:-/tmp}/tirven-e2e.XXXXXX")
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/home" "$out/config" "$out/recovery"
copies=()
n=0
for file in "$@"; do
  n=$((n + 1))
  if [ -f "$file" ]; then
    mkdir -p "$out/files/$n" "$out/originals/$n"
    cp -- "$file" "$out/files/$n/" || { echo "cannot copy $file"; exit 1; }
    cp -- "$file" "$out/originals/$n/"
    chmod 755 "$out/files/$n"
    chmod 644 "$out/files/$n/$(basename -- "$file")"
    copies+=("$out/files/$n/$(basename -- "$file")")
  else
    copies+=("$file")
  fi
done
set -- ${copies[@]+"${copies[@]}"}
names=(${copies[@]+"${copies[@]}"})
# The untouched copy of FILE number $1 (from 0).
original() {
  local name=${names[$1]:-}
  [ -n "$name" ] && [ -f "$out/originals/$(($1 + 1))/$(basename -- "$name")" ] &&
    echo "$out/originals/$(($1 + 1))/$(basename -- "$name")"
}
failures=0
current=$script
while [ -n "$current" ]; do
rerun=
sed -e "s|@OUT@|$out|g" -e "s|@FILE@|${names[0]:-}|g" -e "s|@FILE2@|${names[1]:-}|g" \
  -e "s|@FILE3@|${names[2]:-}|g" -e "s|@ORIG@|$(original 0)|g" -e "s|@ORIG2@|$(original 1)|g" \
  "$current" >"$out/script.txt"
# The display's clipboard outlives the programs of other tests.
if grep -qx '#e2e clipboard-empty' "$out/script.txt"; then
  xclip -selection clipboard -i </dev/null >/dev/null 2>&1 || true
fi
# Folders first, so that links can be made inside them.
while read -r folder mode; do
  [ -n "$folder" ] && mkdir -p -- "$folder"
  [ -n "$folder" ] && [ -n "$mode" ] && chmod "$mode" -- "$folder"
done < <(sed -n 's/^#e2e mkdir //p' "$out/script.txt")
while read -r target link; do
  [ -n "$link" ] && { [ -L "$link" ] || ln -s -- "$target" "$link"; }
done < <(sed -n 's/^#e2e symlink //p' "$out/script.txt")
# Small trees of files for folder imports: FILES files spread evenly over DEPTH levels.
while read -r root files depth; do
  [ -n "$depth" ] || continue
  dir=$root
  per=$(((files + depth - 1) / depth))
  made=0
  for ((level = 1; level <= depth; level++)); do
    mkdir -p -- "$dir"
    for ((i = 0; i < per && made < files; i++)); do
      printf 'file %d\n' "$made" >"$dir/f$(printf %05d "$made").txt"
      made=$((made + 1))
    done
    dir=$dir/level$level
  done
  printf 'hidden\n' >"$root/.hidden.txt"
  mkdir -p -- "$root/.dot" && printf 'in dot\n' >"$root/.dot/inside.txt"
  mkdir -p -- "$out/outside/folder" && printf 'linked file\n' >"$out/outside/linked-target.txt"
  printf 'in linked folder\n' >"$out/outside/folder/far.txt"
  ln -sfn -- "$out/outside/linked-target.txt" "$root/linked.txt"
  ln -sfn -- "$out/outside/folder" "$root/linkdir"
done < <(sed -n 's/^#e2e tree //p' "$out/script.txt")
while read -r name; do
  [ -n "$name" ] || continue
  if [ -z "$fixtures" ] || [ ! -f "$fixtures/$name" ]; then
    echo "no generated fixture $name to copy"; exit 1
  fi
  cp -- "$fixtures/$name" "$out/$name" || { echo "cannot copy $name"; exit 1; }
done < <(sed -n 's/^#e2e copy //p' "$out/script.txt")
# Copies dated back, as files that were not written a moment ago.
while read -r seconds; do
  [ -n "$seconds" ] || continue
  for copy in ${names[@]+"${names[@]}"}; do
    [ -f "$copy" ] && touch -d "@$(($(date +%s) - seconds))" -- "$copy"
  done
done < <(sed -n 's/^#e2e age //p' "$out/script.txt")
program_args=("$@")
grep -q "^#e2e no-args" "$out/script.txt" && program_args=()
fragment=$(sed -n 's/^#e2e fragment //p' "$out/script.txt" | head -n 1)
[ -n "$fragment" ] && [ "${#program_args[@]}" -gt 0 ] && program_args[0]="${program_args[0]}#$fragment"
extra_env=()
while IFS= read -r setting; do
  extra_env+=("$setting")
done < <(sed -n 's/^#e2e env //p' "$out/script.txt")
# The loopback server of "#e2e serve": one connection at a time, each request kept whole.
server_pid=
serve_line=$(sed -n 's/^#e2e serve //p' "$out/script.txt" | head -n 1)
if [ -n "$serve_line" ]; then
  read -r serve_status serve_type serve_body <<<"$serve_line"
  rm -f "$out/server-port"
  SERVE_OUT=$out SERVE_STATUS=$serve_status SERVE_TYPE=$serve_type SERVE_BODY=$serve_body perl -e '
    use strict; use IO::Socket::INET;
    my $l = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 8, ReuseAddr => 1, Proto => "tcp")
      or die "cannot listen: $!";
    open(my $p, ">", "$ENV{SERVE_OUT}/server-port.tmp") or die; print $p $l->sockport(), "\n"; close $p;
    rename("$ENV{SERVE_OUT}/server-port.tmp", "$ENV{SERVE_OUT}/server-port");
    my $n = 0;
    while (my $c = $l->accept()) {
      binmode $c; my $req = "";
      while ($req !~ /\r\n\r\n/) { my $got = sysread($c, my $buf, 65536); last unless $got; $req .= $buf; }
      my ($len) = $req =~ /^content-length:\s*(\d+)/mi; $len //= 0;
      my $head = index($req, "\r\n\r\n") + 4;
      while (length($req) - $head < $len) { my $got = sysread($c, my $buf, 65536); last unless $got; $req .= $buf; }
      $n++; open(my $f, ">", "$ENV{SERVE_OUT}/request-$n") or die; binmode $f; print $f $req; close $f;
      my $body = $ENV{SERVE_BODY};
      print $c "HTTP/1.1 $ENV{SERVE_STATUS} Answer\r\nContent-Type: $ENV{SERVE_TYPE}\r\nContent-Length: "
        . length($body) . "\r\nConnection: close\r\n\r\n$body";
      close $c;
    }' &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null; rm -rf "$out"' EXIT
  for _ in $(seq 1 200); do [ -s "$out/server-port" ] && break; sleep 0.05; done
  serve_port=$(printf '%05d' "$(cat "$out/server-port" 2>/dev/null || echo 0)")
  # Same length, so the files' offsets stay right.
  # The script itself too (its commands and its "#e2e write" lines, written below).
  for copy in ${names[@]+"${names[@]}"} "$out/script.txt"; do
    [ -f "$copy" ] && SERVE_PORT=$serve_port perl -0777 -pi -e 's/127\.0\.0\.1:00000/127.0.0.1:$ENV{SERVE_PORT}/g' "$copy"
  done
  extra_env+=("no_proxy=127.0.0.1" "NO_PROXY=127.0.0.1")
fi
while read -r path text; do
  [ -n "$path" ] || continue
  mkdir -p -- "$(dirname -- "$path")" && printf '%s\n' "$text" >"$path" || { echo "cannot write $path"; exit 1; }
done < <(sed -n 's/^#e2e write //p' "$out/script.txt")
# The private scheduler of "#e2e cups", stopped by its pid when the run ends.
cups_dir=$out/cups
if grep -q "^#e2e cups" "$out/script.txt"; then
  read -r -a cups_queues <<<"$(sed -n 's/^#e2e cups *//p' "$out/script.txt" | head -n 1)"
  chmod 0755 "$out"
  "$(dirname -- "$0")/../tools/cups-sandbox.sh" stop "$cups_dir"
  "$(dirname -- "$0")/../tools/cups-sandbox.sh" start "$cups_dir" ${cups_queues[@]+"${cups_queues[@]}"} >/dev/null ||
    { echo "the test scheduler did not start"; exit 1; }
  trap 'kill "$server_pid" 2>/dev/null; "$(dirname -- "$0")/../tools/cups-sandbox.sh" stop "$cups_dir"; rm -rf "$out"' EXIT
  extra_env+=("CUPS_SERVER=$cups_dir/cups.sock")
fi
# The recording mailto handler of "#e2e mail-handler", found through the run's XDG folders.
if grep -q "^#e2e mail-handler" "$out/script.txt"; then
  mkdir -p "$out/xdg-data/applications"
  mail_delay=$(sed -n 's/^#e2e mail-handler \([0-9][0-9]*\).*/\1/p' "$out/script.txt" | head -n 1)
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/mail.txt"\nsleep %s\n' "$out" "${mail_delay:-0}" >"$out/mail-handler"
  chmod 755 "$out/mail-handler"
  printf '[Desktop Entry]\nType=Application\nName=Mail recorder\nExec=%s %%u\nMimeType=x-scheme-handler/mailto;\n' \
    "$out/mail-handler" >"$out/xdg-data/applications/tirven-mail-recorder.desktop"
  printf '[Default Applications]\nx-scheme-handler/mailto=tirven-mail-recorder.desktop\n' |
    tee "$out/config/mimeapps.list" >"$out/xdg-data/applications/mimeapps.list"
  extra_env+=("XDG_DATA_HOME=$out/xdg-data")
fi
# The xdg-email hook of "#e2e mail-hook", first on the run's PATH.
if grep -q "^#e2e mail-hook" "$out/script.txt"; then
  mkdir -p "$out/mail-bin"
  hook_delay=$(sed -n 's/^#e2e mail-hook \([0-9][0-9]*\).*/\1/p' "$out/script.txt" | head -n 1)
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/mail.txt"\nsleep %s\n' "$out" "${hook_delay:-0}" \
    >"$out/mail-bin/xdg-email-hook.sh"
  chmod 755 "$out/mail-bin/xdg-email-hook.sh"
  extra_env+=("PATH=$out/mail-bin:$PATH")
fi
# The timestamp authority of "#e2e tsa", stopped by its pid when the run ends.
tsa_pid=
if grep -q "^#e2e tsa" "$out/script.txt"; then
  rm -rf "$out/tsa"
  tsa_delay=$(sed -n 's/^#e2e tsa \([0-9][0-9]*\).*/\1/p' "$out/script.txt" | head -n 1)
  "$(dirname -- "$0")/tsa_server.sh" "$out/tsa" "${tsa_delay:-0}" >"$out/tsa.log" 2>&1 &
  tsa_pid=$!
  earlier_exit=$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT\$/\1/")
  trap "kill \"\$tsa_pid\" 2>/dev/null; $earlier_exit" EXIT
  for _ in $(seq 1 400); do [ -s "$out/tsa/port" ] && break; sleep 0.05; done
  [ -s "$out/tsa/port" ] || { echo "the test timestamp authority did not start"; cat "$out/tsa.log"; exit 1; }
  TSA_URL="http://127.0.0.1:$(cat "$out/tsa/port")/tsa" perl -pi -e 's/\@TSA\@/$ENV{TSA_URL}/g' "$out/script.txt"
  extra_env+=("no_proxy=127.0.0.1" "NO_PROXY=127.0.0.1")
fi
# The web site of "#e2e http-dir DIR": python3's server on 127.0.0.1 (a free port) over the
# folder DIR beside the script; "@PORT@" in the script is its port; it is stopped (by its pid)
# when the run ends.
http_pid=
http_dir=$(sed -n 's/^#e2e http-dir //p' "$out/script.txt" | head -n 1)
if [ -n "$http_dir" ]; then
  http_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (cd "$(dirname -- "$current")/$http_dir" &&
    exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$http_port" >"$out/http.log" 2>&1) &
  http_pid=$!
  earlier_exit=$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT\$/\1/")
  trap "kill \"\$http_pid\" 2>/dev/null; $earlier_exit" EXIT
  for _ in $(seq 1 200); do (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null && break; sleep 0.05; done
  (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null || { echo "the test web server did not start"; cat "$out/http.log"; exit 1; }
  sed -i "s/@PORT@/$http_port/g" "$out/script.txt"
  extra_env+=("no_proxy=127.0.0.1" "NO_PROXY=127.0.0.1")
fi
# The scanner of "#e2e escl-server": it serves until its standard input (a fifo this script
# holds open) closes or it is stopped by its pid.
escl_pid=
escl_pages=$(sed -n 's/^#e2e escl-server //p' "$out/script.txt" | head -n 1)
if [ -n "$escl_pages" ]; then
  [ -x "${TIRVEN_ESCL_LOOP:-}" ] || { echo "TIRVEN_ESCL_LOOP names no loopback scanner program"; exit 1; }
  printf '.ps 28\n.vs 34\nThe ferry leaves at seven.\n' | groff -Tpdf -P-pa4 -dpaper=a4 >"$out/escl-page.pdf" &&
    pdftoppm -jpeg -r 300 -scale-to-x 2480 -scale-to-y 3508 -singlefile "$out/escl-page.pdf" "$out/escl-page" ||
    { echo "the scanner's page could not be made"; exit 1; }
  rm -f "$out/escl-in" "$out/escl-url"
  mkfifo "$out/escl-in"
  "$TIRVEN_ESCL_LOOP" "$out/escl-page.jpg" "$escl_pages" 0 <"$out/escl-in" >"$out/escl-url" 2>"$out/escl.log" &
  escl_pid=$!
  exec 7<>"$out/escl-in"
  earlier_exit=$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT\$/\1/")
  trap "kill \"\$escl_pid\" 2>/dev/null; $earlier_exit" EXIT
  for _ in $(seq 1 200); do [ -s "$out/escl-url" ] && break; sleep 0.05; done
  [ -s "$out/escl-url" ] || { echo "the loopback scanner did not start"; cat "$out/escl.log"; exit 1; }
  ESCL_URL=$(head -n 1 "$out/escl-url") perl -pi -e 's/\@ESCL\@/$ENV{ESCL_URL}/g' "$out/script.txt"
  extra_env+=("no_proxy=127.0.0.1" "NO_PROXY=127.0.0.1")
fi
# SANE with only its test backend, for "#e2e sane-test".
if grep "^#e2e sane-test" "$out/script.txt" >/dev/null; then
  mkdir -p "$out/sane" && printf 'test\n' >"$out/sane/dll.conf"
  extra_env+=("SANE_CONFIG_DIR=$out/sane")
fi
# The WebDAV server of "#e2e webdav": Apache in $out/dav, stopped by its pid after the checks.
dav_pid=
dav_port=
if grep -q "^#e2e webdav" "$out/script.txt"; then
  dav=$out/dav
  chmod 0755 "$out"
  if [ ! -d "$dav/www" ]; then
    mkdir -p "$dav/www/basic" "$dav/lock"
    htpasswd -bc "$dav/users" ann s3cret >/dev/null 2>&1 || { echo "htpasswd (apache2-utils) is needed"; exit 1; }
    read -r -a dav_files <<<"$(sed -n 's/^#e2e webdav *//p' "$out/script.txt" | head -n 1)"
    i=0
    while [ "$i" -lt "${#dav_files[@]}" ]; do
      target=$dav/www${dav_files[$i]}
      mkdir -p -- "$(dirname -- "$target")"
      cp -- "${dav_files[$((i + 1))]}" "$target" || { echo "cannot put ${dav_files[$((i + 1))]} on the server"; exit 1; }
      i=$((i + 2))
    done
    chmod -R a+rwX "$dav/www" "$dav/lock"
  fi
  dav_port=$(perl -MIO::Socket::INET -e 'my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0,
    Listen => 1, Proto => "tcp") or die; print $s->sockport(), "\n";')
  mods=/usr/lib/apache2/modules
  {
    printf 'ServerRoot %s\nServerName localhost\nListen 127.0.0.1:%s\n' "$dav" "$dav_port"
    printf 'PidFile %s/httpd.pid\nErrorLog %s/error.log\nLogLevel warn\n' "$dav" "$dav"
    for mod in mpm_event authz_core authz_user authn_core authn_file auth_basic dav dav_fs mime; do
      printf 'LoadModule %s_module %s/mod_%s.so\n' "$mod" "$mods" "$mod"
    done
    printf 'TypesConfig /etc/mime.types\nUser nobody\nGroup nogroup\nDAVLockDB %s/lock/DAVLock\n' "$dav"
    printf 'DocumentRoot %s/www\n<Directory %s/www>\n  Require all denied\n</Directory>\n' "$dav" "$dav"
    printf '<Directory %s/www/basic>\n  Dav On\n  AuthType Basic\n  AuthName basic\n' "$dav"
    printf '  AuthUserFile %s/users\n  Require valid-user\n</Directory>\n' "$dav"
  } >"$dav/httpd.conf"
  /usr/sbin/apache2 -f "$dav/httpd.conf" -DFOREGROUND >"$dav/out.log" 2>&1 &
  dav_pid=$!
  earlier_exit=$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT\$/\1/")
  trap "kill \"\$dav_pid\" 2>/dev/null; $earlier_exit" EXIT
  for _ in $(seq 1 400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$dav_port") 2>/dev/null && break
    sleep 0.05
  done
  (exec 3<>"/dev/tcp/127.0.0.1/$dav_port") 2>/dev/null || { echo "the WebDAV server did not start"; cat "$dav/out.log" "$dav/error.log"; exit 1; }
  DAV_URL="http://127.0.0.1:$dav_port" perl -pi -e 's/\@DAV\@/$ENV{DAV_URL}/g' "$out/script.txt"
  extra_env+=("no_proxy=127.0.0.1" "NO_PROXY=127.0.0.1")
fi
# What the server holds at a path, fetched as ann.
dav_get() {
  curl -sf --noproxy 127.0.0.1 -u ann:s3cret -o "$2" "http://127.0.0.1:$dav_port$1"
}
recovery_dir=$out/recovery
for setting in ${extra_env[@]+"${extra_env[@]}"}; do
  case "$setting" in QUORSEL_RECOVERY_DIR=*) recovery_dir=${setting#QUORSEL_RECOVERY_DIR=} ;; esac
done

# The view rectangle from "view=Some(Rect { min: (X0, Y0), max: (X1, Y1) })" of a run that
# only logs the state, substituted into the script.
if grep -q "@VIEW_" "$out/script.txt"; then
  mkdir -p "$out/probe/home" "$out/probe/config" "$out/probe/recovery"
  {
    printf 'wait 30\n'
    sed -n 's/^#e2e probe //p' "$out/script.txt" | while IFS= read -r probe_line; do
      printf '%s\nwait 10\n' "$probe_line"
    done
    printf 'log state\nquit\n'
  } >"$out/probe/script.txt"
  # The view depends only on the program, its files, the probe lines and the settings in the
  # environment, so scripts that share them (most open the same fixtures) share one probing run.
  view_cache=${TIRVEN_E2E_VIEW_CACHE:-$(dirname -- "$binary")/e2e-view-cache}
  view_key=$({
    stat -Lc '%s %y' -- "$binary"
    cat "$out/probe/script.txt"
    env | grep -E '^(QUORSEL|TIRVEN|LANG|LC)_?' | grep -vE '^(QUORSEL_NO_ISOLATION|QUORSEL_PREFS|QUORSEL_SCRIPT_VERBOSE)=' | sort
    for arg in "$@"; do
      if [ -f "$arg" ]; then printf 'file %s ' "$(basename -- "$arg")"; sha256sum <"$arg"; else printf 'arg %s\n' "$arg"; fi
    done
  } | sha256sum | cut -c1-40)
  view=
  [ -f "$view_cache/$view_key" ] && view=$(cat "$view_cache/$view_key")
  [ -n "$view" ] || for attempt in 1 2 3 4 5 6 7 8 9 10; do
    env -u QUORSEL_NO_ISOLATION -u QUORSEL_PREFS -u QUORSEL_SCRIPT_VERBOSE \
      HOME="$out/probe/home" XDG_CONFIG_HOME="$out/probe/config" QUORSEL_NO_REMOTE=1 QUORSEL_FONT_CACHE="$font_cache" \
      QUORSEL_RECOVERY_DIR="$out/probe/recovery" QUORSEL_SCRIPT="$out/probe/script.txt" \
      timeout 120 "$binary" "$@" >"$out/probe/stdout" 2>"$out/probe/stderr" </dev/null
    grep -q "the window could not be created" "$out/probe/stderr" || break
    sleep 0.3
  done
  if [ -z "$view" ]; then
    view=$(perl -ne 'if (/view=Some\(Rect \{ min: \(([^,]+), ([^)]+)\), max: \(([^,]+), ([^)]+)\) \}\)/) {
      print "$1 $2 $3 $4\n"; exit }' "$out/probe/stdout")
    read -r x0 y0 x1 y1 <<<"$view"
    if [ -z "${y1:-}" ]; then
      echo "the probing run showed no view rectangle"; cat "$out/probe/stdout" "$out/probe/stderr"
      exit 1
    fi
    # Written aside and renamed, so that a parallel script reads either nothing or all of it.
    mkdir -p "$view_cache" && printf '%s\n' "$view" >"$view_cache/$view_key.$$" &&
      mv -f "$view_cache/$view_key.$$" "$view_cache/$view_key"
  fi
  read -r x0 y0 x1 y1 <<<"$view"
  X0=$x0 Y0=$y0 X1=$x1 Y1=$y1 perl -pi -e '
    my %v = (X0 => $ENV{X0}, Y0 => $ENV{Y0}, X1 => $ENV{X1}, Y1 => $ENV{Y1},
             CX => ($ENV{X0} + $ENV{X1}) / 2, CY => ($ENV{Y0} + $ENV{Y1}) / 2);
    s/\@VIEW_(X0|Y0|X1|Y1|CX|CY)([+-][0-9.]+)?\@/$v{$1} + ($2 || 0)/ge' "$out/script.txt"
  echo "--- view ($x0, $y0)-($x1, $y1)"
fi

sample_titles=0
grep -q "^#e2e window-title " "$out/script.txt" && sample_titles=1
sample_geometry=0
grep -q "^#e2e window-geometry " "$out/script.txt" && sample_geometry=1
: >"$out/geometry"

# The program is the child of `timeout`.
program_of() {
  cat "/proc/$1/task/$1/children" 2>/dev/null | awk '{print $1}'
}

# One "automation: do ACTION" line of the program's output.
act() {
  local action=$1 pid=$2 program newest size
  case "$action" in
    kill | kill-tear)
      program=$(program_of "$pid")
      [ -n "$program" ] && kill -KILL "$program" 2>/dev/null
      # Gone before the copy is cut: nothing may write it again.
      while [ -n "$program" ] && kill -0 "$program" 2>/dev/null; do sleep 0.02; done
      if [ "$action" = kill-tear ]; then
        newest=$(ls -t -- "$recovery_dir"/*.pdf 2>/dev/null | head -n 1)
        if [ -n "$newest" ]; then
          size=$(stat -c %s -- "$newest")
          truncate -s $((size / 2)) -- "$newest"
          echo "driver: cut $newest to $((size / 2)) bytes" >>"$out/actions"
        fi
      fi
      ;;
    touch) touch -d "@$(($(date +%s) + 2))" -- "${names[0]}" && : >"$out/touched" ;;
    dav-change)
      # Another user's upload of the second FILE's original over the server path.
      curl -sf --noproxy 127.0.0.1 -u ann:s3cret -T "$(original 1)" "http://127.0.0.1:$dav_port$3" ||
        echo "driver: the upload to $3 failed" >>"$out/actions"
      ;;
    restore) cat -- "$out/originals/1/$(basename -- "${names[0]}")" >"${names[0]}" ;;
    empty) : >"${names[0]}" ;;
    eml-attachment)
      local eml pdf
      read -r eml pdf <<<"$3"
      # The message may still be on its way to the outbox.
      for _ in $(seq 1 200); do [ -f "$eml" ] && break; sleep 0.05; done
      if ! perl -MMIME::Base64 -e '
          my ($eml, $pdf) = @ARGV;
          open(my $f, "<", $eml) or die "cannot read $eml\n"; binmode $f; local $/; my $m = <$f>;
          my ($b) = $m =~ /boundary="?([^";\r\n]+)"?/i or die "$eml has no multipart boundary\n";
          for my $part (split /\r?\n--\Q$b\E/, $m) {
            my ($head, $body) = split /\r?\n\r?\n/, $part, 2;
            next unless defined $body && $head =~ /^Content-Disposition:\s*attachment/mi;
            $head =~ /^Content-Transfer-Encoding:\s*base64/mi or die "the attachment of $eml is not base64\n";
            open(my $o, ">", "$pdf.partial") or die "cannot write $pdf\n"; binmode $o;
            print $o decode_base64($body); close($o) or die "cannot write $pdf\n";
            rename("$pdf.partial", $pdf) or die "cannot write $pdf\n";
            exit 0;
          }
          die "$eml has no attachment\n";' "$eml" "$pdf" 2>>"$out/actions"; then
        echo "driver: eml-attachment $eml failed" >>"$out/actions"
        return
      fi
      ;;
    *) echo "driver: unknown action \"$action\"" >>"$out/actions"; return ;;
  esac
  echo "driver: did $action" >>"$out/actions"
}

# Acts on each "do" line of the instance's output (the program's own by default) as it
# appears, until the instance ends.
watch_actions() {
  local pid=$1 log=${2:-$out/stdout} done_lines=0 lines action
  while :; do
    local alive=0
    kill -0 "$pid" 2>/dev/null && alive=1
    mapfile -t lines < <(grep -a '^automation: do ' "$log" 2>/dev/null)
    while [ "$done_lines" -lt "${#lines[@]}" ]; do
      action=${lines[$done_lines]#automation: do }
      done_lines=$((done_lines + 1))
      act "${action%% *}" "$pid" "${action#* }"
    done
    [ "$alive" -eq 1 ] || break
    sleep 0.02
  done
}

# "#e2e keyring": the program, then the lookups of "#e2e secret-has", inside one private bus.
launcher=()
if grep -q "^#e2e keyring" "$out/script.txt"; then
  sed -n 's/^#e2e secret-has //p' "$out/script.txt" >"$out/secret-specs"
  cat >"$out/keyring-run.sh" <<'KEYRING'
#!/usr/bin/env bash
"$@"
status=$?
n=0
while read -r -a spec; do
  n=$((n + 1))
  secret-tool lookup "${spec[@]:0:${#spec[@]}-1}" >"$KEYRING_OUT/secret-$n" 2>&1
done <"$KEYRING_OUT/secret-specs"
exit "$status"
KEYRING
  chmod 755 "$out/keyring-run.sh"
  launcher=("$(dirname -- "$0")/../tools/keyring-session.sh" env "KEYRING_OUT=$out" "$out/keyring-run.sh")
fi

run() {
  ${launcher[@]+"${launcher[@]}"} env -u QUORSEL_NO_ISOLATION -u QUORSEL_PREFS -u QUORSEL_SCRIPT_VERBOSE \
    HOME="$out/home" XDG_CONFIG_HOME="$out/config" QUORSEL_NO_REMOTE=1 QUORSEL_FONT_CACHE="$font_cache" \
    QUORSEL_RECOVERY_DIR="$out/recovery" QUORSEL_SCRIPT="$out/script.txt" \
    ${extra_env[@]+"${extra_env[@]}"} \
    timeout "${TIRVEN_E2E_TIME_LIMIT:-120}" "$binary" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null &
  local pid=$!
  : >"$out/windows"
  : >"$out/actions"
  local watcher=
  if grep -q '^log do ' "$out/script.txt"; then
    watch_actions "$pid" &
    watcher=$!
  fi
  if [ "$((sample_titles + sample_geometry))" -gt 0 ] && command -v xwininfo >/dev/null; then
    # Only the windows of this run: the program (the child of timeout) is in _NET_WM_PID.
    while kill -0 "$pid" 2>/dev/null; do
      program=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null | awk '{print $1}')
      [ -n "$program" ] || { sleep 0.05; continue; }
      for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
        if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep "= $program\$" >/dev/null; then
          [ "$sample_titles" -eq 1 ] && xprop -id "$id" _NET_WM_NAME 2>/dev/null >>"$out/windows"
          # "ID WxH+X+Y" of each shown window.
          [ "$sample_geometry" -eq 1 ] && xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
            /Absolute upper-left X:/ {x = $NF} /Absolute upper-left Y:/ {y = $NF}
            /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} /Map State: IsViewable/ {shown = 1}
            END {if (shown) print id, w "x" h "+" x "+" y}' >>"$out/geometry"
          # A script waits for this before it changes the window, so that a slow sample
          # cannot miss the window's first geometry.
          [ "$sample_geometry" -eq 1 ] && [ -s "$out/geometry" ] && [ ! -e "$out/geometry-seen" ] &&
            : >"$out/geometry-seen"
        fi
      done
      sleep 0.05
    done
  fi
  wait "$pid"
  local status=$?
  [ -z "$watcher" ] || wait "$watcher"
  return "$status"
}

# The peers of "#e2e peer": started first, each in its own folders under @OUT@/peer-N, the
# script's settings, then its own, then its folders (which nothing may replace).
peer_scripts=()
mapfile -t peer_scripts < <(sed -n 's/^#e2e peer //p' "$out/script.txt")
peer_pids=()
run_peer() {
  local dir=$1 attempt peer_status pid watcher
  shift
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    env -u QUORSEL_NO_ISOLATION -u QUORSEL_PREFS -u QUORSEL_SCRIPT_VERBOSE QUORSEL_NO_REMOTE=1 QUORSEL_FONT_CACHE="$font_cache" \
      ${extra_env[@]+"${extra_env[@]}"} "$@" \
      HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" QUORSEL_RECOVERY_DIR="$dir/recovery" \
      QUORSEL_SHARE_DIR="$dir/share" QUORSEL_SCRIPT="$dir/script.txt" \
      timeout 120 "$binary" >"$dir/stdout" 2>"$dir/stderr" </dev/null &
    pid=$!
    watcher=
    if grep -q '^log do ' "$dir/script.txt"; then
      watch_actions "$pid" "$dir/stdout" &
      watcher=$!
    fi
    wait "$pid"
    peer_status=$?
    [ -z "$watcher" ] || wait "$watcher"
    if [ "$peer_status" -eq 1 ] && grep -q "the window could not be created" "$dir/stderr"; then
      sleep 0.3
      continue
    fi
    break
  done
  echo "$peer_status" >"$dir/status"
}
for ((p = 0; p < ${#peer_scripts[@]}; p++)); do
  dir=$out/peer-$((p + 1))
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/config" "$dir/recovery" "$dir/share"
  peer_source=$(dirname -- "$current")/${peer_scripts[$p]}
  [ -f "$peer_source" ] || { echo "no peer script $peer_source"; exit 1; }
  sed -e "s|@OUT@|$out|g" -e "s|@FILE@|${names[0]:-}|g" -e "s|@FILE2@|${names[1]:-}|g" \
    -e "s|@FILE3@|${names[2]:-}|g" -e "s|@ORIG@|$(original 0)|g" -e "s|@ORIG2@|$(original 1)|g" \
    "$peer_source" >"$dir/script.txt"
  while read -r folder mode; do
    [ -n "$folder" ] && mkdir -p -- "$folder"
    [ -n "$folder" ] && [ -n "$mode" ] && chmod "$mode" -- "$folder"
  done < <(sed -n 's/^#e2e mkdir //p' "$dir/script.txt")
  own_env=()
  while IFS= read -r setting; do own_env+=("$setting"); done < <(sed -n 's/^#e2e env //p' "$dir/script.txt")
  run_peer "$dir" ${own_env[@]+"${own_env[@]}"} &
  peer_pids+=($!)
done

# Xvfb refuses connections for a moment while it resets after its last client left, which a
# test running in parallel may just have caused.
status=0
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  run ${program_args[@]+"${program_args[@]}"}
  status=$?
  if [ "$status" -eq 1 ] && grep -q "the window could not be created" "$out/stderr"; then
    sleep 0.3
    continue
  fi
  break
done

for pid in ${peer_pids[@]+"${peer_pids[@]}"}; do wait "$pid"; done
if [ -n "$server_pid" ]; then
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
fi
if [ -n "$tsa_pid" ]; then
  kill "$tsa_pid" 2>/dev/null
  wait "$tsa_pid" 2>/dev/null
  tsa_pid=
fi
if [ -n "$escl_pid" ]; then
  exec 7>&-
  kill "$escl_pid" 2>/dev/null
  wait "$escl_pid" 2>/dev/null
  escl_pid=
fi
echo "--- standard output"; cat "$out/stdout"
echo "--- standard error"; cat "$out/stderr"
for ((p = 0; p < ${#peer_scripts[@]}; p++)); do
  echo "--- peer $((p + 1)) (${peer_scripts[$p]}): standard output"; cat "$out/peer-$((p + 1))/stdout"
  echo "--- peer $((p + 1)) (${peer_scripts[$p]}): standard error"; cat "$out/peer-$((p + 1))/stderr"
done
[ -s "$out/actions" ] && { echo "--- driver"; cat "$out/actions"; }
echo "--- checks"

fail_prefix=
fail() {
  echo "FAILED: $fail_prefix$*"
  failures=$((failures + 1))
}

# The next ladder value above zoom × 1.01 ("in") or below zoom × 0.99 ("out"), as the state
# line prints it.
ladder_step() {
  awk -v z="$1" -v dir="$2" 'BEGIN {
    n = split("0.0833 0.125 0.25 0.333 0.5 0.6667 0.75 1 1.25 1.5 2 3 4 6 8 12 16 24 32 64", l, " ")
    if (dir == "in") { r = 64; t = z * 1.01; for (i = 1; i <= n; i++) if (l[i] + 0 > t) { r = l[i]; break } }
    else { r = 0.0833; t = z * 0.99; for (i = n; i >= 1; i--) if (l[i] + 0 < t) { r = l[i]; break } }
    printf "%.3f", r
  }'
}

# Renders page PAGE of PDF as the reference and compares the screenshot with it.
page_match() {
  local shot=$1 pdf=$2 page=$3 ref
  ref="$out/reference-$page.png"
  if ! command -v mutool >/dev/null; then
    echo "mutool (mupdf-tools) is needed for the reference rendering"
    return 2
  fi
  mutool draw -q -r 72 -o "$ref" "$pdf" "$page" >/dev/null 2>&1 || { echo "mutool cannot render $pdf page $page"; return 2; }
  "$png_check" --match "$shot" "$ref"
}

# The page's crop box and turn ("page X0 Y0 X1 Y1 ROTATE"), then one line per entry of its
# /Annots: "annot REF SUBTYPE X0 Y0 X1 Y1 BORDER" (REF "direct" for a dictionary written in
# the array). From `qpdf --json` (version 2: objects under "obj:N G R", names "/Name").
# The outline of a PDF in the form of "#e2e outline".
outline_items() {
  mutool show "$1" outline 2>/dev/null | awk -F'\t' '{
    level = 0; i = 2
    while (i <= NF && $i == "") { level++; i++ }
    title = $i; sub(/^"/, "", title); sub(/"$/, "", title)
    page = $(i + 1); sub(/^#page=/, "", page); sub(/&.*$/, "", page)
    dots = ""; for (k = 0; k < level; k++) dots = dots "."
    printf "%s%s%s@%s", (NR > 1 ? "|" : ""), dots, title, page
  }'
}

page_annots() {
  local pdf=$1 page=$2
  qpdf --json "$pdf" 2>/dev/null | perl -MJSON::PP -e '
    my $page = $ARGV[0];
    local $/;
    my $json = eval { decode_json(<STDIN>) } or do { print "error the file cannot be read\n"; exit 1 };
    our $qpdf_objects = $json->{qpdf}[1];
    require $ARGV[1];
    my $entry = $json->{pages}[$page - 1] or do { print "error no page $page\n"; exit 1 };
    my $dict = value($entry->{object});
    my $box = inherited($dict, "/CropBox") // inherited($dict, "/MediaBox") // [0, 0, 612, 792];
    my @box = map { value($_) } @$box;
    my $rotate = inherited($dict, "/Rotate") // 0;
    print "page @box $rotate\n";
    my $annots = value($dict->{"/Annots"});
    for my $a (ref($annots) eq "ARRAY" ? @$annots : ()) {
      my $d = value($a);
      next unless ref($d) eq "HASH";
      my $subtype = value($d->{"/Subtype"}) // "/None";
      $subtype =~ s{^/}{};
      my $rect = value($d->{"/Rect"});
      my @rect = ref($rect) eq "ARRAY" ? map { value($_) } @$rect : (0, 0, 0, 0);
      my $width = 1;
      my $bs = value($d->{"/BS"});
      my $border = value($d->{"/Border"});
      if (ref($bs) eq "HASH" && defined $bs->{"/W"}) { $width = value($bs->{"/W"}) }
      elsif (ref($border) eq "ARRAY" && @$border >= 3) { $width = value($border->[2]) }
      my $ref = ref($a) ? "direct" : $a =~ s/ /_/gr;
      print "annot $ref $subtype @rect $width\n";
    }' "$page" "$(cd -- "$(dirname -- "$0")" && pwd)/qpdf_objects.pl"
}

# The rectangles in pixels of AFTER's new annotations on the page, grown by border + 1.
new_annot_pixels() {
  local before=$1 after=$2 page=$3
  local old
  old=$(page_annots "$before" "$page" | awk '$1 == "annot" && $2 != "direct" {print $2}')
  page_annots "$after" "$page" | OLD="$old" perl -ne '
    my %old = map { $_ => 1 } split /\s+/, $ENV{OLD};
    if (/^page (\S+) (\S+) (\S+) (\S+) (\S+)/) {
      ($left, $top) = ($1 < $3 ? $1 : $3, $2 > $4 ? $2 : $4);
      die "rotated\n" if $5 % 360 != 0;
      next;
    }
    next unless /^annot (\S+) \S+ (\S+) (\S+) (\S+) (\S+) (\S+)/;
    next if $old{$1};
    my ($x0, $x1) = sort { $a <=> $b } ($2, $4);
    my ($y0, $y1) = sort { $a <=> $b } ($3, $5);
    my $grow = $6 + 1;
    use POSIX qw(floor ceil);
    printf "%d,%d,%d,%d\n", floor($x0 - $left - $grow), floor($top - $y1 - $grow),
      ceil($x1 - $left + $grow), ceil($top - $y0 + $grow);'
}

# Renders page PAGE of BEFORE and AFTER at 72 dpi into $out/ink-before.png and ink-after.png.
render_pair() {
  local before=$1 after=$2 page=$3
  if ! command -v mutool >/dev/null || ! command -v qpdf >/dev/null; then
    echo "mutool (mupdf-tools) and qpdf are needed"
    return 1
  fi
  for f in "$before" "$after"; do
    [ -f "$f" ] || { echo "$f was not written"; return 1; }
  done
  mutool draw -q -r 72 -o "$out/ink-before.png" "$before" "$page" >/dev/null 2>&1 || { echo "mutool cannot render $before"; return 1; }
  mutool draw -q -r 72 -o "$out/ink-after.png" "$after" "$page" >/dev/null 2>&1 || { echo "mutool cannot render $after"; return 1; }
}

ink_inside() {
  local before=$1 after=$2 page=$3 rects
  render_pair "$before" "$after" "$page" || return 1
  rects=$(new_annot_pixels "$before" "$after" "$page" 2>&1) || { echo "page $page of $after: $rects"; return 1; }
  echo "new annotations in pixels: ${rects:-none}"
  # shellcheck disable=SC2086
  "$png_check" --ink-inside "$out/ink-before.png" "$out/ink-after.png" $rects
}

# The pixels of a user-space rectangle of the page at 72 dpi, grown by 1 point.
user_rect_pixels() {
  local pdf=$1 page=$2 x0=$3 y0=$4 x1=$5 y1=$6
  page_annots "$pdf" "$page" | X0=$x0 Y0=$y0 X1=$x1 Y1=$y1 perl -ne '
    next unless /^page (\S+) (\S+) (\S+) (\S+) (\S+)/;
    my ($left, $top) = ($1 < $3 ? $1 : $3, $2 > $4 ? $2 : $4);
    die "rotated\n" if $5 % 360 != 0;
    my ($x0, $x1) = sort { $a <=> $b } ($ENV{X0}, $ENV{X1});
    my ($y0, $y1) = sort { $a <=> $b } ($ENV{Y0}, $ENV{Y1});
    use POSIX qw(floor ceil);
    printf "%d,%d,%d,%d\n", floor($x0 - $left - 1), floor($top - $y1 - 1), ceil($x1 - $left + 1), ceil($top - $y0 + 1);'
}

ink_within() {
  local before=$1 after=$2 page=$3 rect
  render_pair "$before" "$after" "$page" || return 1
  rect=$(user_rect_pixels "$after" "$page" "$4" "$5" "$6" "$7" 2>&1) || { echo "page $page of $after: $rect"; return 1; }
  echo "allowed pixels: $rect"
  "$png_check" --ink-inside "$out/ink-before.png" "$out/ink-after.png" "$rect"
}

# The path itself, or the one file a pattern with "*" matches (the pattern when not exactly one).
one_match() {
  case "$1" in
    *"*"*)
      local matches
      mapfile -t matches < <(shopt -s nullglob; for m in $1; do echo "$m"; done)
      if [ "${#matches[@]}" -eq 1 ]; then echo "${matches[0]}"; else echo "$1"; fi
      ;;
    *) echo "$1" ;;
  esac
}

# The CropBox of crop-visible: the visible part of the current page from the last state line,
# then the page's CropBox from pdfinfo, each "X0 Y0 X1 Y1".
visible_crop() {
  perl -e '
    my ($height) = @ARGV; my $last;
    while (<STDIN>) { $last = $_ if /^automation: state / }
    defined $last or die "no state line\n";
    my $num = qr/(-?[0-9.e+-]+)/;
    my $rect = qr/Some\(Rect \{ min: \($num, $num\), max: \($num, $num\) \}\)/;
    my @v = $last =~ /view=$rect/ or die "no view in the state line\n";
    my @p = $last =~ /page_rect=$rect/ or die "no current page on screen in the state line\n";
    my ($s) = $last =~ /page_scale=$num/ or die "no page scale\n";
    my $max = sub { $_[0] > $_[1] ? $_[0] : $_[1] }; my $min = sub { $_[0] < $_[1] ? $_[0] : $_[1] };
    my ($x0, $y0, $x1, $y1) = ($max->($v[0], $p[0]), $max->($v[1], $p[1]), $min->($v[2], $p[2]), $min->($v[3], $p[3]));
    printf "%.2f %.2f %.2f %.2f\n", ($x0 - $p[0]) / $s, $height - ($y1 - $p[1]) / $s, ($x1 - $p[0]) / $s,
      $height - ($y0 - $p[1]) / $s;' "$1" <"$chk_stdout"
}

secret_n=0
n_office=0
declare -A office_done=()
# LibreOffice's PDF of a file into $office_pdf: one conversion per file, each in a folder of
# its own (two files may share a stem). Fails the check named $2 when it cannot.
office_convert() {
  local path=$1 filter=()
  if [ ! -f "$path" ]; then
    fail "$path was not written"; return 1
  elif ! command -v soffice >/dev/null || ! command -v pdftotext >/dev/null; then
    fail "soffice (LibreOffice) and pdftotext are needed for $2"; return 1
  fi
  if [ "${office_done[$path]:-}" = "" ]; then
    n_office=$((n_office + 1))
    office_pdf=$out/office/$n_office/$(basename -- "${path%.*}").pdf
    case "$path" in *.html | *.htm) filter=(--infilter="HTML (StarWriter)") ;; esac
    mkdir -p "$out/office/$n_office"
    soffice "-env:UserInstallation=file://$out/office/profile" --headless --norestore \
      "${filter[@]}" --convert-to pdf --outdir "$out/office/$n_office" "$path" \
      >"$out/office/convert-$n_office.txt" 2>&1
    office_done[$path]=$office_pdf
  fi
  office_pdf=${office_done[$path]}
  if [ ! -f "$office_pdf" ]; then
    fail "LibreOffice did not convert $path"; tail -n 5 "$out/office/convert-$n_office.txt"; return 1
  fi
}
# From pdftotext -bbox-layout on stdin: the side of its page's text the first line holding
# argv[1] sits at ("left", "right", "centre", "full" when it reaches both, "off", "missing").
# Right-to-left words come in the order their letters are drawn.
office_side_py='
import re, sys
want = sys.argv[1]
pages = re.split(r"<page ", sys.stdin.read())[1:]
for page in pages:
    lines = []
    for m in re.finditer(r"<line xMin=\"([0-9.]+)\"[^>]*xMax=\"([0-9.]+)\"[^>]*>(.*?)</line>", page, re.S):
        words = re.findall(r"<word[^>]*>([^<]*)</word>", m.group(3))
        lines.append((float(m.group(1)), float(m.group(2)), " ".join(words)))
    if not lines: continue
    left, right = min(l[0] for l in lines), max(l[1] for l in lines)
    for x0, x1, text in lines:
        if want not in text and " ".join(w[::-1] for w in reversed(want.split())) not in text: continue
        gl, gr = x0 - left, right - x1
        print("full" if gl < 6 and gr < 6 else "left" if gl < 6 else "right" if gr < 6 else "centre" if abs(gl - gr) < 12 else "off")
        sys.exit(0)
print("missing")
'
# The checks of one instance's script against what it printed and how it ended.
check_run() {
  local check_script=$1 run_status=$4
  chk_stdout=$2
  chk_stderr=$3
  want_exit=0
while IFS= read -r line; do
  case "$line" in
    "#e2e "*) ;;
    *) continue ;;
  esac
  read -r word rest <<<"${line#\#e2e }"
  case "$word" in
    exit) want_exit=$rest ;;
    no-args) ;;
    stdout-has) grep -qF -- "$rest" "$chk_stdout" || fail "standard output lacks \"$rest\"" ;;
    stdout-lacks) ! grep -qF -- "$rest" "$chk_stdout" || fail "standard output has \"$rest\"" ;;
    stderr-has) grep -qF -- "$rest" "$chk_stderr" || fail "standard error lacks \"$rest\"" ;;
    stderr-lacks) ! grep -qF -- "$rest" "$chk_stderr" || fail "standard error has \"$rest\"" ;;
    file-has)
      read -r path text <<<"$rest"
      path=$(one_match "$path")
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! grep -qF -- "$text" "$path"; then
        fail "$path lacks \"$text\""; echo "--- $path"; cat "$path"
      fi
      ;;
    file-lacks)
      read -r path text <<<"$rest"
      path=$(one_match "$path")
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif grep -qF -- "$text" "$path"; then
        fail "$path has \"$text\""; echo "--- $path"; cat "$path"
      fi
      ;;
    file-order)
      eval "args=($rest)"
      path=$(one_match "${args[0]}")
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! perl -e 'open my $f, "<", shift or exit 2; local $/; my $s = <$f>; my $at = -1;
          for my $t (@ARGV) { my $i = index($s, $t, $at + 1); if ($i < 0) { print "no \"$t\" after the text before it\n"; exit 1 } $at = $i }' \
          "$path" "${args[@]:1}"; then
        fail "$path does not hold the texts in order"; echo "--- $path"; cat "$path"
      fi
      ;;
    png)
      read -r path width height <<<"$rest"
      "$png_check" "$path" "$width" "$height" || fail "screenshot $path"
      ;;
    colour-share)
      read -r path colour min max <<<"$rest"
      "$png_check" --share "$path" "$colour" "$min" "$max" || fail "colours of $path"
      ;;
    window-title)
      if ! command -v xwininfo >/dev/null; then
        fail "xwininfo (x11-utils) is needed to read window titles"
      elif ! grep -qF -- "= \"$rest\"" "$out/windows"; then
        fail "no window was titled \"$rest\""; sort -u "$out/windows"
      fi
      ;;
    window-geometry)
      if ! command -v xwininfo >/dev/null; then
        fail "xwininfo (x11-utils) is needed to read window geometries"
      else
        screen=$(xwininfo -root 2>/dev/null | awk '/^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF}
          END {print w "x" h "+0+0"}')
        matched=0
        for id in $(awk '{print $1}' "$out/geometry" | sort -u); do
          mapfile -t seen < <(awk -v id="$id" '$1 == id {print $2}' "$out/geometry" | uniq)
          at=0 ok=1 want=
          for w in $rest; do
            case "$w" in first) want=${seen[0]} ;; screen) want=$screen ;; *) want=$w ;; esac
            while [ "$at" -lt "${#seen[@]}" ] && [ "${seen[$at]}" != "$want" ]; do at=$((at + 1)); done
            [ "$at" -lt "${#seen[@]}" ] || { ok=0; break; }
            at=$((at + 1))
          done
          [ "$ok" -eq 1 ] && [ "${seen[-1]}" = "$want" ] && matched=1
        done
        if [ "$matched" -eq 0 ]; then
          fail "no window took the geometries $rest (screen $screen)"
          awk '{print $1, $2}' "$out/geometry" | uniq
        fi
      fi
      ;;
    zoom-steps)
      mapfile -t zooms < <(grep '^automation: state ' "$chk_stdout" | grep -o ' zoom=[0-9.]*' | cut -d= -f2)
      i=0
      for dir in $rest; do
        if [ $((i + 1)) -ge "${#zooms[@]}" ]; then
          fail "zoom step $((i + 1)) ($dir) needs state line $((i + 2)); there are ${#zooms[@]}"
          break
        fi
        want=$(ladder_step "${zooms[$i]}" "$dir")
        [ "${zooms[$((i + 1))]}" = "$want" ] ||
          fail "zoom $dir from ${zooms[$i]} gave ${zooms[$((i + 1))]}, expected $want"
        i=$((i + 1))
      done
      ;;
    page-match | page-differs)
      read -r path pdf page <<<"$rest"
      page_match "$path" "$pdf" "$page"
      result=$?
      # png_check: 0 the same, 1 different, 3 no page found; 2 here: no reference.
      if [ "$result" -eq 2 ]; then
        fail "no reference for $pdf page $page"
      elif [ "$result" -eq 3 ]; then
        fail "screenshot $path shows no page of the size of page $page of $pdf"
      elif [ "$word" = page-match ] && [ "$result" -ne 0 ]; then
        fail "screenshot $path does not show page $page of $pdf"
      elif [ "$word" = page-differs ] && [ "$result" -ne 1 ]; then
        fail "screenshot $path was taken for page $page of $pdf"
      fi
      ;;
    qpdf-check)
      rest=$(one_match "$rest")
      if [ ! -f "$rest" ]; then
        fail "$rest was not written"
      elif ! qpdf --check "$rest" >"$out/qpdf-check.txt" 2>&1; then
        fail "qpdf --check $rest"; cat "$out/qpdf-check.txt"
      fi
      ;;
    detach-list)
      eval "args=($rest)"
      if [ ! -f "${args[0]}" ]; then
        fail "${args[0]} was not written"
      else
        got=$(pdfdetach -list "${args[0]}" 2>&1 | sed -n 's/^[0-9]*: //p' | paste -sd'|')
        want=$(printf '%s\n' "${args[@]:1}" | paste -sd'|')
        [ "$got" = "$want" ] || fail "pdfdetach -list ${args[0]} gives \"$got\", expected \"$want\""
        for ((i = 1; i < ${#args[@]}; i++)); do
          rm -f "$out/detached"
          pdfdetach -save "$i" -o "$out/detached" "${args[0]}" >/dev/null 2>&1 && [ -f "$out/detached" ] ||
            fail "pdfdetach cannot save file $i of ${args[0]}"
        done
      fi
      ;;
    detach-count)
      read -r path want <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        got=$(pdfdetach -list "$path" 2>&1 | grep -c '^[0-9]*: ')
        [ "$got" = "$want" ] || fail "pdfdetach -list $path lists $got files, expected $want"
      fi
      ;;
    pages)
      read -r path want <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        got=$(qpdf --show-npages "$path" 2>&1)
        [ "$got" = "$want" ] || fail "$path has \"$got\" pages, expected $want"
      fi
      ;;
    page-text)
      read -r path page text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! command -v pdftotext >/dev/null; then
        fail "pdftotext (poppler-utils) is needed to read page text"
      elif ! pdftotext -q -f "$page" -l "$page" "$path" - 2>/dev/null | grep -F -- "$text" >/dev/null; then
        fail "page $page of $path lacks \"$text\""; pdftotext -q -f "$page" -l "$page" "$path" - 2>&1 | head -n 5
      fi
      ;;
    text-joined)
      read -r path page text <<<"$rest"
      text=$(printf '%s' "$text" | tr -d ' \t\n\f')
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        for reader in pdftotext mutool; do
          if [ "$reader" = pdftotext ]; then
            got=$(pdftotext -q -f "$page" -l "$page" "$path" - 2>/dev/null | tr -d ' \t\n\f')
          else
            got=$(mutool draw -q -F txt -o - "$path" "$page" 2>/dev/null | tr -d ' \t\n\f')
          fi
          case "$got" in
            *"$text"*) ;;
            *) fail "$reader: page $page of $path lacks the ${#text}-character text (it reads ${#got} characters)" ;;
          esac
        done
      fi
      ;;
    peer-list)
      read -r tool path text <<<"$rest"
      case "$tool" in
        pdfimages) args=(-list) ;;
        pdffonts) args=() ;;
        *) fail "peer-list knows pdfimages and pdffonts, not $tool"; continue ;;
      esac
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! command -v "$tool" >/dev/null; then
        fail "$tool (poppler-utils) is needed for peer-list"
      elif ! "$tool" "${args[@]}" "$path" 2>/dev/null | tr -s ' ' | grep -F -- "$text" >/dev/null; then
        fail "$tool of $path has no line holding \"$text\""; "$tool" "${args[@]}" "$path" 2>&1 | head -n 5
      fi
      ;;
    page-text-lacks)
      read -r path page text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! command -v pdftotext >/dev/null; then
        fail "pdftotext (poppler-utils) is needed to read page text"
      elif ! pdftotext -q -f "$page" -l "$page" "$path" - >"$out/page-text.txt" 2>/dev/null; then
        fail "pdftotext cannot read page $page of $path"
      elif grep -qF -- "$text" "$out/page-text.txt"; then
        fail "page $page of $path has \"$text\""; head -n 5 "$out/page-text.txt"
      fi
      ;;
    ink-within)
      read -r before after page x0 y0 x1 y1 <<<"$rest"
      ink_within "$before" "$after" "$page" "$x0" "$y0" "$x1" "$y1" ||
        fail "ink-within $before $after page $page $x0 $y0 $x1 $y1"
      ;;
    page-size)
      read -r path page want_w want_h <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        got=$(pdfinfo -f "$page" -l "$page" "$path" 2>/dev/null |
          sed -n "s/^Page *$page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p")
        read -r got_w got_h <<<"$got"
        if [ -z "${got_h:-}" ] || ! awk -v a="$got_w" -v b="$got_h" -v c="$want_w" -v d="$want_h" \
          'function abs(x) { return x < 0 ? -x : x } BEGIN { exit !(abs(a - c) <= 0.1 && abs(b - d) <= 0.1) }'; then
          fail "page $page of $path is \"$got\" points, expected $want_w $want_h"
        fi
      fi
      ;;
    page-rot)
      read -r path page deg <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        got=$(pdfinfo -f "$page" -l "$page" "$path" 2>/dev/null | sed -n "s/^Page *$page rot: *\([0-9]*\).*/\1/p")
        [ "$got" = "$deg" ] || fail "page $page of $path is turned by \"$got\", expected $deg"
      fi
      ;;
    sound)
      read -r path rate channels seconds <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! command -v soxi >/dev/null; then
        fail "soxi (sox) is needed to check sounds"
      else
        got_rate=$(soxi -r "$path" 2>/dev/null)
        got_channels=$(soxi -c "$path" 2>/dev/null)
        got_seconds=$(soxi -D "$path" 2>/dev/null)
        if [ "$got_rate" != "$rate" ] || [ "$got_channels" != "$channels" ]; then
          fail "$path is $got_rate Hz, $got_channels channels; expected $rate Hz, $channels channels"
        elif ! awk -v g="$got_seconds" -v w="$seconds" 'BEGIN { exit !(g + 0.005 >= w && g < w + 1) }'; then
          fail "$path lasts $got_seconds s, expected $seconds s (up to a second more)"
        fi
      fi
      ;;
    embedded-equals)
      read -r path file <<<"$rest"
      if [ ! -f "$path" ] || [ ! -f "$file" ]; then
        fail "embedded-equals needs both $path and $file"
      else
        # The numbers of the embedded-file streams, from qpdf's JSON; one of them must decode to
        # exactly the file's bytes.
        nums=$(qpdf --json=2 --json-key=qpdf "$path" 2>/dev/null | perl -MJSON::PP -e '
          local $/; my $j = decode_json(<STDIN>);
          for my $part (@{$j->{qpdf}}) {
            next unless ref $part eq "HASH";
            for my $k (keys %$part) {
              next unless ref $part->{$k} eq "HASH";
              my $s = $part->{$k}{stream} or next;
              my $t = $s->{dict}{"/Type"} // "";
              print "$1\n" if $t eq "/EmbeddedFile" && $k =~ /^obj:(\d+) /;
            }
          }')
        found=0
        for n in $nums; do
          if qpdf --show-object="$n" --filtered-stream-data -- "$path" 2>/dev/null | cmp -s - "$file"; then found=1; fi
        done
        [ "$found" = 1 ] || fail "no embedded file of $path holds the bytes of $file (streams: ${nums:-none})"
      fi
      ;;
    same-render)
      read -r a b page <<<"$rest"
      a=$(one_match "$a")
      if [ ! -f "$a" ] || [ ! -f "$b" ]; then
        fail "same-render needs both $a and $b"
      else
        rd=$(mktemp -d "$out/same-render.XXXXXX")
        mkdir "$rd/a" "$rd/b"
        if ! mutool draw -q -r 72 -o "$rd/a/p%d.pnm" -- "$a" $page 2>"$rd/a.err" ||
           ! mutool draw -q -r 72 -o "$rd/b/p%d.pnm" -- "$b" $page 2>"$rd/b.err"; then
          fail "mutool draw failed: $(cat "$rd/a.err" "$rd/b.err")"
        elif ! diff -rq -- "$rd/a" "$rd/b" >"$rd/diff.txt" 2>&1; then
          fail "$a and $b render differently${page:+ on page $page}: $(head -3 "$rd/diff.txt" | tr '\n' ' ')"
        fi
        rm -rf -- "$rd"
      fi
      ;;
    struct-count)
      read -r path role n <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        got=$(pdfinfo -struct "$path" 2>/dev/null |
          ROLE="$role" perl -ne '$n++ if /^\s*(\S+)/ && $1 eq $ENV{ROLE}; END { print $n + 0 }')
        [ "$got" = "$n" ] || fail "$path has $got $role elements, not $n"
      fi
      ;;
    a11y-consistent)
      if [ ! -f "$rest" ]; then
        fail "$rest was not written"
      elif ! python3 "$(dirname -- "$0")/../a11y/parent_tree_check.py" "$rest" >"$out/a11y-consistent.txt" 2>&1; then
        fail "the ParentTree of $rest disagrees: $(head -3 "$out/a11y-consistent.txt" | tr '\n' ' ')"
      fi
      ;;
    same-bytes)
      read -r a b <<<"$rest"
      a=$(one_match "$a")
      if [ ! -f "$a" ] || [ ! -f "$b" ]; then
        fail "same-bytes needs both $a and $b"
      elif ! cmp -s -- "$a" "$b"; then
        fail "$a and $b differ ($(stat -c %s -- "$a") and $(stat -c %s -- "$b") bytes)"
      fi
      ;;
    xml-check)
      rest=$(one_match "$rest")
      if [ ! -f "$rest" ]; then
        fail "$rest was not written"
      elif ! command -v xmllint >/dev/null; then
        fail "xmllint (libxml2-utils) is needed to check XML"
      elif ! xmllint --noout "$rest" >"$out/xml-check.txt" 2>&1; then
        fail "xmllint --noout $rest"; cat "$out/xml-check.txt"
      fi
      ;;
    outline)
      read -r path items <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        got=$(outline_items "$path")
        [ "$got" = "$items" ] || fail "the outline of $path is \"$got\", expected \"$items\""
      fi
      ;;
    annots)
      read -r path page want <<<"$rest"
      listing=$(page_annots "$path" "$page")
      if [ -z "$listing" ] || [ "${listing%% *}" = error ]; then
        fail "annots: cannot read page $page of $path: ${listing#error }"
      else
        got=$(awk '$1 == "annot" {printf "%s%s", sep, $3; sep = " "}' <<<"$listing")
        [ -n "$got" ] || got=none
        [ "$got" = "$want" ] || fail "page $page of $path has annotations \"$got\", expected \"$want\""
      fi
      ;;
    pdf-has)
      read -r path text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      # Perl reads to the end: leaving early would end mutool with SIGPIPE, a failure under pipefail.
      elif ! mutool show "$path" grep 2>/dev/null |
        TEXT="$text" perl -ne 'BEGIN { $re = join ".*", map { quotemeta } split / \.\.\. /, $ENV{TEXT}, -1 }
                               $found = 1 if /$re/; END { exit($found ? 0 : 1) }'; then
        fail "$path lacks \"$text\""; mutool show "$path" grep 2>/dev/null | tail -n 20
      fi
      ;;
    pdf-lacks)
      read -r path text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! mutool show "$path" grep >/dev/null 2>&1; then
        # A file mutool cannot read would otherwise lack everything.
        fail "mutool cannot read $path"
      elif mutool show "$path" grep 2>/dev/null |
        TEXT="$text" perl -ne 'BEGIN { $re = join ".*", map { quotemeta } split / \.\.\. /, $ENV{TEXT}, -1 }
                               if (/$re/) { $found = 1; last } END { exit($found ? 0 : 1) }'; then
        fail "$path holds \"$text\""; mutool show "$path" grep 2>/dev/null | grep -F -- "${text%% ... *}" | head -n 5
      fi
      ;;
    draw-text)
      read -r path page text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! mutool draw -q -F txt -o - "$path" "$page" 2>/dev/null | grep -F -- "$text" >/dev/null; then
        fail "page $page of $path drawn lacks \"$text\""; mutool draw -q -F txt -o - "$path" "$page" 2>/dev/null | head -n 20
      fi
      ;;
    draw-text-lacks)
      read -r path page text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! mutool draw -q -F txt -o - "$path" "$page" >"$out/draw-text.txt" 2>/dev/null; then
        fail "mutool cannot draw page $page of $path"
      elif grep -qF -- "$text" "$out/draw-text.txt"; then
        fail "page $page of $path drawn has \"$text\""; head -n 20 "$out/draw-text.txt"
      fi
      ;;
    highlight-covers)
      eval "args=($rest)"
      if [ ! -f "${args[0]}" ]; then
        fail "${args[0]} was not written"
      elif ! perl "$(dirname -- "$0")/highlight_covers.pl" "${args[@]}"; then
        fail "highlight-covers $rest"
      fi
      ;;
    redact-covers)
      eval "args=($rest)"
      if [ ! -f "${args[0]}" ]; then
        fail "${args[0]} was not written"
      elif ! COVERS_SUBTYPE=/Redact COVERS_SLACK=0.5 perl "$(dirname -- "$0")/highlight_covers.pl" "${args[@]}"; then
        fail "redact-covers $rest"
      fi
      ;;
    ink-inside)
      read -r before after page <<<"$rest"
      ink_inside "$before" "$after" "$page" || fail "ink-inside $before $after page $page"
      ;;
    rerun) rerun=$rest ;;
    env | symlink | fragment | copy | write | probe | serve | cups | mkdir | tree | mail-handler | mail-hook | http-dir | webdav | age | peer | escl-server | sane-test) ;;
    inflate)
      read -r path target <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! zlib-flate -uncompress <"$path" >"$target" 2>"$out/inflate.err"; then
        fail "$path does not inflate: $(cat "$out/inflate.err")"
      fi
      ;;
    dav-same)
      read -r server_path local <<<"$rest"
      if ! dav_get "$server_path" "$out/dav-got"; then
        fail "the server has no $server_path"
      elif [ ! -f "$local" ]; then
        fail "dav-same needs $local"
      elif ! cmp -s -- "$out/dav-got" "$local"; then
        fail "$server_path on the server and $local differ ($(stat -c %s -- "$out/dav-got") and $(stat -c %s -- "$local") bytes)"
      fi
      ;;
    dav-has) dav_get "$rest" "$out/dav-got" || fail "the server has no $rest" ;;
    crop-visible)
      read -r path page height <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! want=$(visible_crop "$height" 2>&1); then
        fail "crop-visible: $want"
      else
        got=$(pdfinfo -box -f "$page" -l "$page" "$path" 2>/dev/null |
          sed -n "s/^Page *$page CropBox: *//p")
        [ -n "$got" ] || got=$(pdfinfo -box "$path" 2>/dev/null | sed -n 's/^CropBox: *//p')
        echo "crop-visible: visible $want, CropBox $got"
        perl -e 'my @w = split " ", $ARGV[0]; my @g = split " ", $ARGV[1];
          exit 1 unless @g == 4; for (0..3) { exit 1 if abs($w[$_] - $g[$_]) > 1 } exit 0' "$want" "$got" ||
          fail "page $page of $path has the CropBox \"$got\", the visible part was \"$want\""
      fi
      ;;
    printed)
      eval "args=($rest)"
      job=${args[0]}
      pdf=$cups_dir/printed/$job.pdf
      for _ in $(seq 1 600); do [ -f "$pdf" ] && break; sleep 0.1; done
      if [ ! -f "$pdf" ]; then
        fail "job $job was not printed"
      else
        want_pages=$((${#args[@]} - 1))
        got_pages=$(qpdf --show-npages "$pdf" 2>/dev/null)
        [ "$got_pages" = "$want_pages" ] || fail "job $job printed $got_pages pages, expected $want_pages"
        for ((i = 1; i <= want_pages; i++)); do
          pdftotext -q -f "$i" -l "$i" "$pdf" - 2>/dev/null | grep -F -- "${args[$i]}" >/dev/null ||
            fail "page $i of job $job lacks \"${args[$i]}\""
        done
      fi
      ;;
    printed-booklet)
      read -r job count <<<"$rest"
      pdf=$cups_dir/printed/$job.pdf
      for _ in $(seq 1 600); do [ -f "$pdf" ] && break; sleep 0.1; done
      if [ ! -f "$pdf" ]; then
        fail "job $job was not printed"
      else
        # Booklet order of COUNT pages padded to a multiple of four: sheet side s (from 0)
        # holds pages n-s and s+1 when s is even, s+1 and n-s when odd, left to right.
        report=$(pdftotext -q -layout "$pdf" - 2>/dev/null | perl -e '
          my ($count) = @ARGV; local $/; my @sides = split /\f/, <STDIN>;
          my $n = int(($count + 3) / 4) * 4;
          if (@sides != $n / 2) { print scalar(@sides), " sides, expected ", $n / 2; exit }
          for my $s (0 .. $#sides) {
            my @want = $s % 2 ? ($s + 1, $n - $s) : ($n - $s, $s + 1);
            my @got = $sides[$s] =~ /\bPage (\d+)\b/g;
            my @kept = grep { $_ <= $count } @want;
            if ("@got" ne "@kept") { print "side ", $s + 1, " shows pages (@got), expected (@kept)"; exit }
          }' "$count")
        [ -z "$report" ] || fail "job $job is not the booklet of $count pages: $report"
      fi
      ;;
    job-options)
      read -r job options <<<"$rest"
      opts=$cups_dir/printed/$job.options
      for _ in $(seq 1 600); do [ -f "$opts" ] && break; sleep 0.1; done
      for o in $options; do
        grep -qE "(^| )$o( |\$)" "$opts" 2>/dev/null || fail "job $job's options lack $o"
      done
      ;;
    mode)
      read -r pattern want <<<"$rest"
      mapfile -t matches < <(shopt -s nullglob; for m in $pattern; do echo "$m"; done)
      [ "${#matches[@]}" -gt 0 ] || fail "nothing matches $pattern"
      for m in ${matches[@]+"${matches[@]}"}; do
        got=$(stat -c %a -- "$m")
        [ "$got" = "$want" ] || fail "$m has mode $got, expected $want"
      done
      ;;
    encryption)
      read -r path pw text <<<"$rest"
      [ "$pw" = - ] && pw=
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! qpdf --show-encryption --password="$pw" "$path" >"$out/encryption.txt" 2>&1 &&
           ! grep -q 'File is not encrypted' "$out/encryption.txt"; then
        fail "qpdf --show-encryption $path"; cat "$out/encryption.txt"
      elif grep -q 'Incorrect password supplied' "$out/encryption.txt"; then
        fail "qpdf --show-encryption $path: the password is not accepted"
      elif ! grep -qF -- "$text" "$out/encryption.txt"; then
        fail "the encryption of $path lacks \"$text\""; cat "$out/encryption.txt"
      fi
      ;;
    qpdf-check-pw)
      read -r path pw <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! qpdf --password="$pw" --check "$path" >"$out/qpdf-check.txt" 2>&1; then
        fail "qpdf --password --check $path"; cat "$out/qpdf-check.txt"
      fi
      ;;
    image-list)
      read -r path text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! pdfimages -list "$path" >"$out/image-list.txt" 2>&1 || ! grep -qF -- "$text" "$out/image-list.txt"; then
        fail "pdfimages -list $path lacks \"$text\""; cat "$out/image-list.txt"
      fi
      ;;
    page-text-pw)
      read -r path page pw text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! pdftotext -q -upw "$pw" -f "$page" -l "$page" "$path" - 2>/dev/null | grep -F -- "$text" >/dev/null; then
        fail "page $page of $path read with its password lacks \"$text\""
      fi
      ;;
    needs-password)
      mapfile -t matches < <(shopt -s nullglob; for m in $rest; do echo "$m"; done)
      [ "${#matches[@]}" -gt 0 ] || fail "nothing matches $rest"
      for m in ${matches[@]+"${matches[@]}"}; do
        qpdf --requires-password "$m" >/dev/null 2>&1 || fail "$m does not need a password"
      done
      ;;
    keyring) ;;
    clipboard-empty) ;;
    secret-has)
      secret_n=$((secret_n + 1))
      read -r -a spec <<<"$rest"
      want=${spec[${#spec[@]}-1]}
      if [ ! -f "$out/secret-$secret_n" ]; then
        fail "no lookup for secret-has $rest (is #e2e keyring set?)"
      elif [ "$(cat "$out/secret-$secret_n")" != "$want" ]; then
        fail "secret-tool lookup ${spec[*]:0:${#spec[@]}-1} gives \"$(cat "$out/secret-$secret_n")\", not \"$want\""
      fi
      ;;
    json-keys)
      read -r pattern keys <<<"$rest"
      mapfile -t matches < <(shopt -s nullglob; for m in $pattern; do echo "$m"; done)
      [ "${#matches[@]}" -gt 0 ] || fail "nothing matches $pattern"
      for path in ${matches[@]+"${matches[@]}"}; do
        got=$(perl -MJSON::PP -e 'local $/; my $t = <STDIN>; my $j = eval { decode_json($t) };
          ref($j) eq "HASH" or do { print "(not a JSON object)"; exit };
          # Top-level keys in the order written: strings followed by ":" at depth 1.
          my ($depth, @k) = (0);
          while ($t =~ /("(?:[^"\\]|\\.)*")\s*(:)?|([{}\[\]])/g) {
            if (defined $3) { $depth += ($3 eq "{" || $3 eq "[") ? 1 : -1; next }
            push @k, substr($1, 1, -1) if $depth == 1 && defined $2;
          }
          print join(" ", @k);' <"$path")
        [ "$got" = "$keys" ] || fail "$path has keys \"$got\", expected \"$keys\""
      done
      ;;
    count)
      read -r pattern want <<<"$rest"
      # A pattern without wildcards is itself when nothing matches: count what exists.
      got=$(shopt -s nullglob; n=0; for m in $pattern; do [ -e "$m" ] || [ -L "$m" ] && n=$((n + 1)); done; echo $n)
      [ "$got" = "$want" ] || { fail "$got paths match $pattern, expected $want"; (shopt -s nullglob; ls -ld -- $pattern); }
      ;;
    size)
      read -r path want <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path is not a file"
      elif [ "$(stat -c %s -- "$path")" != "$want" ]; then
        fail "$path holds $(stat -c %s -- "$path") bytes, expected $want"
      fi
      ;;
    tsa) ;;
    pdfsig)
      read -r path text <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      else
        report=$(pdfsig -nocert "$path" 2>&1)
        grep -qF -- "$text" <<<"$report" || { fail "pdfsig -nocert $path lacks \"$text\""; echo "$report"; }
      fi
      ;;
    zip-ok)
      if [ ! -f "$rest" ]; then
        fail "$rest was not written"
      elif ! command -v unzip >/dev/null || ! command -v xmllint >/dev/null; then
        fail "unzip and xmllint (libxml2-utils) are needed for zip-ok"
      elif ! unzip -t "$rest" >"$out/zip-ok.txt" 2>&1; then
        fail "unzip -t $rest"; tail -n 5 "$out/zip-ok.txt"
      else
        parts=$out/zip-ok-parts
        rm -rf "$parts"; mkdir -p "$parts"
        unzip -q "$rest" -d "$parts" >/dev/null 2>&1
        xml_parts=0
        while IFS= read -r -d '' part; do
          xml_parts=$((xml_parts + 1))
          xmllint --noout "$part" >"$out/zip-ok.txt" 2>&1 ||
            { fail "xmllint --noout ${part#"$parts"/} of $rest"; head -n 5 "$out/zip-ok.txt"; }
        done < <(find "$parts" -type f \( -name '*.xml' -o -name '*.rels' \) -print0)
        [ "$xml_parts" -gt 0 ] || fail "$rest holds no .xml or .rels part"
      fi
      ;;
    html-ok)
      if [ ! -f "$rest" ]; then
        fail "$rest was not written"
      elif ! command -v tidy >/dev/null; then
        fail "tidy is needed for html-ok"
      else
        # tidy exits with 1 for warnings only, 2 for errors.
        tidy -q -e "$rest" >"$out/html-ok.txt" 2>&1
        [ $? -lt 2 ] || { fail "tidy -q -e $rest reports errors"; head -n 10 "$out/html-ok.txt"; }
      fi
      ;;
    office-text)
      read -r path text <<<"$rest"
      if office_convert "$path" office-text; then
        if ! pdftotext -q "$office_pdf" - 2>/dev/null | grep -F -- "$text" >/dev/null; then
          fail "LibreOffice's PDF of $path lacks \"$text\""; pdftotext -q "$office_pdf" - 2>&1 | head -n 10
        fi
      fi
      ;;
    office-side)
      read -r path side text <<<"$rest"
      if office_convert "$path" office-side; then
        got=$(pdftotext -q -bbox-layout "$office_pdf" - 2>/dev/null | /usr/bin/python3 -c "$office_side_py" "$text" 2>&1)
        if [ "$got" != "$side" ]; then
          fail "LibreOffice sets \"$text\" of $path at: $got, expected $side"
        fi
      fi
      ;;
    xlsx-sheets)
      read -r path want <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! got=$(/usr/bin/python3 -c 'import sys, openpyxl; print(len(openpyxl.load_workbook(sys.argv[1]).worksheets))' \
                   "$path" 2>&1); then
        fail "openpyxl cannot read $path: $got"
      elif [ "$got" != "$want" ]; then
        fail "$path has $got worksheet(s), expected $want"
      fi
      ;;
    pptx-slides)
      read -r path want <<<"$rest"
      if [ ! -f "$path" ]; then
        fail "$path was not written"
      elif ! names=$(unzip -Z1 "$path" 2>&1); then
        fail "unzip cannot list $path: $names"
      else
        parts=$(grep -cE '^ppt/slides/slide[0-9]+\.xml$' <<<"$names" || true)
        listed=$(unzip -p "$path" ppt/presentation.xml 2>/dev/null | grep -o '<p:sldId ' | wc -l)
        if [ "$parts" != "$want" ] || [ "$listed" != "$want" ]; then
          fail "$path has $parts slide part(s) and lists $listed, expected $want"
        fi
      fi
      ;;
    *) fail "unknown check \"$word\"" ;;
  esac
done <"$check_script"
[ "$run_status" -eq "$want_exit" ] 2>/dev/null || fail "exit status $run_status, expected $want_exit"
}
check_run "$out/script.txt" "$out/stdout" "$out/stderr" "$status"
for ((p = 0; p < ${#peer_scripts[@]}; p++)); do
  fail_prefix="peer ${peer_scripts[$p]}: "
  # A peer's rerun line is not this run's.
  main_rerun=$rerun
  check_run "$out/peer-$((p + 1))/script.txt" "$out/peer-$((p + 1))/stdout" "$out/peer-$((p + 1))/stderr" \
    "$(cat "$out/peer-$((p + 1))/status" 2>/dev/null || echo none)"
  rerun=$main_rerun
  fail_prefix=
done
if [ -n "$dav_pid" ]; then
  kill "$dav_pid" 2>/dev/null
  wait "$dav_pid" 2>/dev/null
  dav_pid=
fi
current=
if [ -n "$rerun" ]; then
  # The next start of the program: same HOME, settings and recovery folders, no files.
  current=$(dirname -- "$script")/$rerun
  set --
  echo "=== rerun $rerun"
fi
done
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
