#!/usr/bin/env bash
# Signs a copy of a document with pdfsig under a CA made here that nobody trusts, and makes a
# copy with one signed byte flipped; also signs the empty field of sigfield.pdf (beside IN.pdf),
# which sits on page 3. Usage: make_signed_fixture.sh IN.pdf OUTDIR
set -euo pipefail
in=$(realpath "$1")
field_doc="$(dirname "$in")/sigfield.pdf"
out=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Script Test CA' \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n' > leaf.ext
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -subj '/CN=Script Signer/O=Tirven Tests' -out leaf.csr 2>/dev/null
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile leaf.ext \
  -out leaf.pem 2>/dev/null
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile ca.pem -name signer -passout pass:x -out leaf.p12
mkdir nss
certutil -N -d sql:nss --empty-password
pk12util -i leaf.p12 -d sql:nss -W x >/dev/null
pdfsig -add-signature -nssdir sql:nss -nick signer "$in" signed.pdf >/dev/null
test -s signed.pdf
pdfsig -sign approval -nssdir sql:nss -nick signer "$field_doc" signed-page3.pdf >/dev/null
test -s signed-page3.pdf
mkdir -p "$out"
cp signed.pdf "$out/signed.pdf"
cp signed-page3.pdf "$out/signed-page3.pdf"
cp ca.pem "$out/signed-ca.pem"
# The header's version digit is signed: changing it leaves a readable PDF over other bytes.
cp signed.pdf flipped.pdf
v=$(dd if=signed.pdf bs=1 skip=7 count=1 2>/dev/null)
if [ "$v" = 7 ]; then n=6; else n=7; fi
printf '%s' "$n" | dd of=flipped.pdf bs=1 seek=7 conv=notrunc 2>/dev/null
cp flipped.pdf "$out/signed-flipped.pdf"
