#!/usr/bin/env bash
# A digital ID for the signing scripts: an RSA-2048 leaf under a CA made here, exported as
# sign-id.p12 with the password "e2e-id-pass", and the CA's certificate as sign-id-ca.pem.
# Usage: make_sign_id_fixture.sh OUTDIR
set -euo pipefail
out=$(realpath -m "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Signing Script CA' \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n' > leaf.ext
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -subj '/CN=Script Signer Two/O=Tirven Tests' -out leaf.csr 2>/dev/null
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile leaf.ext \
  -out leaf.pem 2>/dev/null
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile ca.pem -name signer -passout pass:e2e-id-pass \
  -out leaf.p12
mkdir -p "$out"
cp leaf.p12 "$out/sign-id.p12"
cp ca.pem "$out/sign-id-ca.pem"
