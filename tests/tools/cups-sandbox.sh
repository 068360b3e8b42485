#!/usr/bin/env bash
# A private CUPS scheduler for the printing tests: its own configuration, spool and logs in
# one folder, reached only through a Unix socket there (no network port), with queues whose
# backend keeps every job's final PDF as printed/JOB.pdf and its options as printed/JOB.options.
#
#   cups-sandbox.sh start DIR [QUEUE...]   the first queue becomes the default; prints the socket
#   cups-sandbox.sh stop DIR               stops the scheduler started in DIR (by its pid)
#
# Programs pointed at it need CUPS_SERVER=DIR/cups.sock; nothing reaches a real printer.
set -euo pipefail

ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd

start() {
  local dir
  dir=$(realpath -m "$1"); shift
  mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,logs,bin/backend,printed}
  # The scheduler runs filters and the backend as lp: they must reach the spool and outputs.
  chmod 0755 "$dir" "$dir"/{etc,bin,bin/backend,state,cache,logs}
  chmod 0710 "$dir/spool"; chmod 1777 "$dir/spool/tmp" "$dir/printed"
  for d in filter daemon driver notifier monitor cgi-bin; do
    [ -e "/usr/lib/cups/$d" ] && ln -sfn "/usr/lib/cups/$d" "$dir/bin/$d"
  done
  cat > "$dir/bin/backend/keep" <<'BACKEND'
#!/bin/sh
# keep:DIR - writes each job's document to DIR/JOB.pdf (the printer language wrapper cut
# off) and its options to DIR/JOB.options.
if [ $# -eq 0 ]; then echo 'direct keep "Unknown" "Kept job files"'; exit 0; fi
out=${DEVICE_URI#keep:}
umask 022
printf '%s\n' "$5" > "$out/$1.options.tmp"
if [ -n "$6" ]; then cat "$6"; else cat; fi |
  perl -0777 -ne 'if (/(%PDF.*%%EOF\r?\n?)/s) { print $1 } else { print }' > "$out/$1.pdf.tmp"
mv "$out/$1.pdf.tmp" "$out/$1.pdf"
mv "$out/$1.options.tmp" "$out/$1.options"
exit 0
BACKEND
  chmod 0755 "$dir/bin/backend/keep"
  cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/logs/access_log
ErrorLog $dir/logs/error_log
PageLog $dir/logs/page_log
FileDevice No
Sandboxing Relaxed
CONF
  cat > "$dir/etc/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
JobRetryLimit 0
PreserveJobFiles No
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  # Started in its own session so that the caller's terminal or test runner does not own it.
  setsid /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    >"$dir/logs/cupsd.out" 2>&1 < /dev/null &
  echo $! > "$dir/cupsd.pid"
  export CUPS_SERVER="$dir/cups.sock"
  for _ in $(seq 1 200); do
    [ -S "$dir/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.05
  done
  lpstat -r >/dev/null 2>&1 || { echo "cups-sandbox: the scheduler did not start" >&2; cat "$dir/logs/"* >&2 || true; stop "$dir"; exit 1; }
  local first=""
  for q in "$@"; do
    lpadmin -p "$q" -E -v "keep:$dir/printed" -P "$ppd" 2> >(grep -v deprecated >&2)
    [ -n "$first" ] || first=$q
  done
  [ -z "$first" ] || lpadmin -d "$first"
  echo "$dir/cups.sock"
}

stop() {
  local dir
  dir=$(realpath -m "$1")
  [ -f "$dir/cupsd.pid" ] || return 0
  local pid
  pid=$(cat "$dir/cupsd.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/cupsd.pid"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start DIR [QUEUE...] | stop DIR" >&2; exit 2 ;;
esac
