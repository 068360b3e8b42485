#!/usr/bin/env bash
# An RFC 3161 timestamp authority on 127.0.0.1 for the driver's "#e2e tsa": makes a CA
# (tsa-ca.pem) and a timestamping certificate in DIR, listens on a free port, answers every
# request with `openssl ts -reply` and writes the port to DIR/port once it listens. Runs until
# killed; with SECONDS it waits that long before each answer, as a slow authority does.
# Usage: tsa_server.sh DIR [SECONDS]
set -euo pipefail
dir=$(realpath -m "$1")
export TSA_DELAY=${2:-0}
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa-ca.key -out tsa-ca.pem -days 30 -subj '/CN=Script TSA CA' \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
openssl req -newkey rsa:2048 -nodes -keyout tsa.key -subj '/CN=Script TSA' -out tsa.csr 2>/dev/null
openssl x509 -req -in tsa.csr -CA tsa-ca.pem -CAkey tsa-ca.key -CAcreateserial -days 30 -extfile tsa.ext \
  -out tsa.pem 2>/dev/null
echo 01 > tsaserial
cat > ts.cnf <<'CNF'
[ tsa ]
default_tsa = own_tsa
[ own_tsa ]
dir = .
serial = ./tsaserial
crypto_device = builtin
signer_cert = ./tsa.pem
certs = ./tsa-ca.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
CNF
exec perl -e '
  use strict; use IO::Socket::INET;
  my $l = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 8, ReuseAddr => 1, Proto => "tcp")
    or die "cannot listen: $!";
  open(my $p, ">", "port.tmp") or die; print $p $l->sockport(), "\n"; close $p; rename("port.tmp", "port");
  my $n = 0;
  while (my $c = $l->accept()) {
    binmode $c; my $req = "";
    while ($req !~ /\r\n\r\n/) { my $got = sysread($c, my $buf, 65536); last unless $got; $req .= $buf; }
    my ($len) = $req =~ /^content-length:\s*(\d+)/mi; $len //= 0;
    my $head = index($req, "\r\n\r\n") + 4;
    while (length($req) - $head < $len) { my $got = sysread($c, my $buf, 65536); last unless $got; $req .= $buf; }
    $n++;
    sleep($ENV{TSA_DELAY}) if $ENV{TSA_DELAY};
    open(my $q, ">", "q-$n.tsq") or die; binmode $q; print $q substr($req, $head, $len); close $q;
    my $ok = system("openssl", "ts", "-reply", "-config", "ts.cnf", "-queryfile", "q-$n.tsq", "-out", "r-$n.tsr") == 0;
    my $body = "";
    if ($ok && open(my $r, "<", "r-$n.tsr")) { binmode $r; local $/; $body = <$r>; close $r; }
    my $status = $ok ? "200 OK" : "500 Failed";
    print $c "HTTP/1.1 $status\r\nContent-Type: application/timestamp-reply\r\nContent-Length: "
      . length($body) . "\r\nConnection: close\r\n\r\n$body";
    close $c;
  }'
