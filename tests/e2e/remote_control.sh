#!/usr/bin/env bash
# The remote control between real processes: an instance in a window under Xvfb, driven by
# `tirven --remote`, by raw connections and by second launches that hand their files over.
#   remote_control.sh BINARY FIXTURES
# Everything runs in a scratch HOME and settings folder, with remote control on.
set -uo pipefail

bin=$1 fx=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tirven-remote.XXXXXX")
pids=()
finish() {
  for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap finish EXIT
mkdir -p "$tmp/home" "$tmp/config" "$tmp/recovery" "$tmp/docs"
cp "$fx/text.pdf" "$tmp/docs/a.pdf"
cp "$fx/three.pdf" "$tmp/docs/b.pdf"
cp "$fx/three.pdf" "$tmp/docs/c.pdf"
lf_name=$'line\nfeed.pdf'
cp "$fx/three.pdf" "$tmp/docs/$lf_name"
docs=$(cd "$tmp/docs" && pwd -P)
info=$tmp/config/tirven/remote.json
printf 'wait 100000000\n' >"$tmp/wait.txt"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The program as a user would start it: no script, remote control allowed.
tirven() {
  env -u QUORSEL_SCRIPT -u QUORSEL_NO_REMOTE -u QUORSEL_PREFS HOME="$tmp/home" \
    XDG_CONFIG_HOME="$tmp/config" QUORSEL_RECOVERY_DIR="$tmp/recovery" timeout 60 "$bin" "$@"
}

# run NAME ARGS...: the program's status, standard output and error in $tmp/NAME.{status,out,err}.
run() {
  local name=$1
  shift
  tirven "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"
  echo $? >"$tmp/$name.status"
}
expect_run() {  # expect_run NAME STATUS STDOUT STDERR ARGS...: exact texts
  local name=$1 status=$2 out=$3 err=$4
  shift 4
  run "$name" "$@"
  [ "$(cat "$tmp/$name.status")" = "$status" ] || fail "$name: exit $(cat "$tmp/$name.status"), expected $status"
  [ "$(cat "$tmp/$name.out")" = "$out" ] || fail "$name: standard output \"$(cat "$tmp/$name.out")\", expected \"$out\""
  [ "$(cat "$tmp/$name.err")" = "$err" ] || fail "$name: standard error \"$(cat "$tmp/$name.err")\", expected \"$err\""
}

# start_instance NAME SCRIPTED ARGS...: starts an instance in the background (with the waiting
# script when SCRIPTED is 1) and waits until it answers; its pid in $instance.
start_instance() {
  local name=$1 scripted=$2
  shift 2
  local attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    local script=()
    [ "$scripted" = 1 ] && script=(QUORSEL_SCRIPT="$tmp/wait.txt")
    # env runs the program itself, so $! is its process id.
    env -u QUORSEL_SCRIPT -u QUORSEL_NO_REMOTE -u QUORSEL_PREFS HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" \
      QUORSEL_RECOVERY_DIR="$tmp/recovery" ${script[@]+"${script[@]}"} \
      "$bin" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null &
    instance=$!
    pids+=("$instance")
    local i
    for i in $(seq 1 600); do
      kill -0 "$instance" 2>/dev/null || break
      if [ -f "$info" ] && grep -q "\"pid\":$instance}" "$info" && tirven --remote documents >/dev/null 2>&1; then
        return 0
      fi
      sleep 0.1
    done
    wait "$instance" 2>/dev/null
    # Xvfb refuses connections for a moment while it resets after its last client left.
    grep -q "the window could not be created" "$tmp/$name.err" || break
    sleep 0.3
  done
  echo "the instance $name did not come up"; cat "$tmp/$name.out" "$tmp/$name.err"
  exit 1
}

# raw LINES: the bytes of standard input sent on one connection to the instance's port, and
# what comes back until LINES reply lines came or the instance closed the connection.
raw() {
  local port
  port=$(perl -MJSON::PP -e 'local $/; print decode_json(<STDIN>)->{port}' <"$info")
  perl -MIO::Socket::INET -e '
    my ($port, $lines) = @ARGV;
    my $s = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $port, Timeout => 10) or die "connect: $!";
    local $/; my $in = <STDIN>; $SIG{PIPE} = "IGNORE";
    syswrite($s, $in);
    my ($got, $buf) = ("");
    eval { local $SIG{ALRM} = sub { die "timeout\n" }; alarm 30;
      while (($got =~ tr/\n//) < $lines && sysread($s, $buf, 65536)) { $got .= $buf } alarm 0 };
    print $got;' "$port" "$1"
}

words() { tr -s '[:space:]' '\n' | sed '/^$/d' | LC_ALL=C sort; }

# ---- instance A
start_instance a 1 "$docs/a.pdf"
a_pid=$instance
mode=$(stat -c %a "$info")
[ "$mode" = 600 ] || fail "remote.json has mode $mode"
token=$(perl -MJSON::PP -e 'local $/; print decode_json(<STDIN>)->{token}' <"$info")
[[ "$token" =~ ^[0-9a-f]{48}$ ]] || fail "the token \"$token\" is not 48 hex digits"
expect_run documents 0 "$docs/a.pdf" "" --remote documents
run text --remote text 1
if command -v pdftotext >/dev/null; then
  [ "$(words <"$tmp/text.out")" = "$(pdftotext -q -f 1 -l 1 "$docs/a.pdf" - | words)" ] ||
    { fail "text 1 differs from pdftotext"; cat "$tmp/text.out"; pdftotext -f 1 -l 1 "$docs/a.pdf" -; }
  [ -s "$tmp/text.out" ] || fail "text 1 is empty"
else
  fail "pdftotext (poppler-utils) is needed"
fi

# Raw connections.
refused='{"error":"not authorised","ok":false}'
got=$(printf 'ffffffffffffffffffffffffffffffffffffffffffffffff\tdocuments\n' | raw 1)
[ "$got" = "$refused" ] || fail "a wrong token got \"$got\""
got=$(printf 'documents\n' | raw 1)
[ "$got" = "$refused" ] || fail "a line without a tab got \"$got\""
got=$(printf '%s\tpage-count\n%s\tfile\n' "$token" "$token" | raw 2)
[ "$got" = $'{"ok":true,"result":"1"}\n{"ok":true,"result":"'"$docs"'/a.pdf"}' ] || fail "two commands got \"$got\""
got=$(head -c 102400 /dev/zero | tr '\0' 'x' | raw 1)
[ -z "$got" ] || fail "a 100 KiB line was answered: \"${got:0:80}\""
got=$(printf '%s\tpage-count\n' "$token" | raw 1)
[ "$got" = '{"ok":true,"result":"1"}' ] || fail "after the long line a new connection got \"$got\""

# Errors of the commands.
expect_run goto0 1 "" "error: page 0 is out of range (1–1)" --remote goto 0
expect_run goto9999 1 "" "error: page 9999 is out of range (1–1)" --remote goto 9999
expect_run zoom05 1 "" "error: zoom must be between 1 and 6400 percent" --remote zoom 0.5
expect_run zoomabc 1 "" "error: zoom needs a percentage or fit mode" --remote zoom abc
expect_run help 1 "" "error: unknown command “Help”; send “help” for the list" --remote Help
expect_run zoom150 0 "" "" --remote zoom 150%
expect_run doscript 0 "3" "" --remote do-script 1+2

# Second launches hand their files over.
expect_run handoff 0 "" "" "$docs/b.pdf#page=2"
expect_run documents2 0 "$docs/a.pdf"$'\n'"$docs/b.pdf" "" --remote documents
expect_run current 0 "2" "" --remote current-page
run missing "$docs/missing.pdf"
[ "$(cat "$tmp/missing.status")" = 1 ] || fail "a missing file handed over: exit $(cat "$tmp/missing.status")"
grep -q "^error: .*missing.pdf" "$tmp/missing.err" || fail "a missing file handed over: \"$(cat "$tmp/missing.err")\""
[ -s "$tmp/missing.out" ] && fail "a missing file handed over printed \"$(cat "$tmp/missing.out")\""
expect_run linebreak 1 "" "error: a command cannot contain a line break" --remote $'documents\nquit'
expect_run still 0 "$docs/a.pdf"$'\n'"$docs/b.pdf" "" --remote documents
expect_run lf_handoff 0 "" "" "$docs/$lf_name"
expect_run documents3 0 "$docs/a.pdf"$'\n'"$docs/b.pdf"$'\n'"$docs/$lf_name" "" --remote documents

# Quit: A ends with status 0 and takes its file away.
expect_run quit 0 "" "" --remote quit
a_status=
for i in $(seq 1 600); do
  kill -0 "$a_pid" 2>/dev/null || { wait "$a_pid"; a_status=$?; break; }
  sleep 0.1
done
[ "$a_status" = 0 ] || { fail "instance A ended with \"$a_status\""; cat "$tmp/a.err"; }
[ -e "$info" ] && fail "remote.json is left after quit"

# ---- a stale remote.json: its process is gone and another program of ours holds the port,
# answering every request with success. The file is not trusted, and a launch becomes the
# instance.
perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5, ReuseAddr => 1) or die;
  open(my $f, ">", $ARGV[0]) or die; print $f $s->sockport; close $f;
  while (my $c = $s->accept) { while (<$c>) { print $c "{\"ok\":true,\"result\":\"\"}\n" } close $c }' "$tmp/squat.port" &
pids+=($!)
for i in $(seq 1 100); do [ -s "$tmp/squat.port" ] && break; sleep 0.05; done
bash -c 'exit 0' &
dead=$!
wait "$dead"
mkdir -p "$(dirname "$info")"
printf '{"port":%s,"token":"%s","pid":%s}' "$(cat "$tmp/squat.port")" "$token" "$dead" >"$info"
chmod 600 "$info"
expect_run stale 1 "" "error: Tirven is not running" --remote help
start_instance c 0 "$docs/c.pdf"
c_pid=$instance
grep -q "\"pid\":$c_pid}" "$info" || fail "remote.json does not name the new instance: $(cat "$info")"
expect_run documents_c 0 "$docs/c.pdf" "" --remote documents
expect_run quit_c 0 "" "" --remote quit
for i in $(seq 1 600); do kill -0 "$c_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$c_pid" 2>/dev/null && fail "instance C did not quit"

if [ "$failures" -ne 0 ]; then
  echo "--- instance A"; cat "$tmp/a.out" "$tmp/a.err"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
