#!/usr/bin/env bash
# Writes a List of Trusted Lists and three national lists, signed by xmlsec1 with keys made
# here: lotl.xml points at de.xml, fr.xml and at.xml of OUTDIR by file:// paths, each list
# grants one CA/QC service, de.xml that of CA_PEM (the CA of the signed script document).
# lotl-signer.pem is the list of lists' signer. Usage: make_trustlist_fixture.sh CA_PEM OUTDIR
set -euo pipefail
ca_pem=$(realpath "$1")
out=$(realpath -m "$2")/trustlist
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout lotl.key -out lotl.pem -days 3650 -subj '/CN=Script LOTL Signer' 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout national.key -out national.pem \
  -days 3650 -subj '/CN=Script National Signer' 2>/dev/null
for n in fr at; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "ca-$n.key" -out "ca-$n.pem" \
    -days 3650 -subj "/CN=Script CA $n" 2>/dev/null
done
cp "$ca_pem" ca-de.pem
b64() { openssl x509 -in "$1" -outform DER | base64 -w0; }

ns='xmlns:tsl="http://uri.etsi.org/02231/v2#" xmlns:tie="http://uri.etsi.org/02231/v2/additionaltypes#"'
# head TYPE TERRITORY SEQUENCE POINTERS
head_part() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<tsl:TrustServiceStatusList %s Id="tsl-1"><tsl:SchemeInformation>' "$ns"
  printf '<tsl:TSLSequenceNumber>%s</tsl:TSLSequenceNumber><tsl:TSLType>%s</tsl:TSLType>' "$3" "$1"
  printf '<tsl:SchemeOperatorName><tsl:Name xml:lang="en">Operator %s</tsl:Name></tsl:SchemeOperatorName>' "$2"
  printf '<tsl:SchemeTerritory>%s</tsl:SchemeTerritory><tsl:ListIssueDateTime>2026-01-01T00:00:00Z</tsl:ListIssueDateTime>' "$2"
  printf '<tsl:NextUpdate><tsl:dateTime>2099-01-01T00:00:00Z</tsl:dateTime></tsl:NextUpdate>'
  printf '<tsl:PointersToOtherTSL>%s</tsl:PointersToOtherTSL></tsl:SchemeInformation>' "$4"
}
signature_part() {
  printf '<ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:SignedInfo>'
  printf '<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>'
  printf '<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#%s"/>' "$1"
  printf '<ds:Reference URI="#tsl-1"><ds:Transforms>'
  printf '<ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
  printf '<ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></ds:Transforms>'
  printf '<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference>'
  printf '</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature>'
  printf '</tsl:TrustServiceStatusList>\n'
}
# sign TEMPLATE KEY CERT OUTPUT
sign() {
  xmlsec1 --sign --privkey-pem "$2,$3" --id-attr:Id TrustServiceStatusList --output "$4" "$1"
}

for n in de fr at; do
  t=$(echo "$n" | tr a-z A-Z)
  {
    head_part generic "$t" 7 ''
    printf '<tsl:TrustServiceProviderList><tsl:TrustServiceProvider><tsl:TSPInformation><tsl:TSPName>'
    printf '<tsl:Name xml:lang="en">Provider %s</tsl:Name></tsl:TSPName></tsl:TSPInformation><tsl:TSPServices>' "$t"
    printf '<tsl:TSPService><tsl:ServiceInformation>'
    printf '<tsl:ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/Svctype/CA/QC</tsl:ServiceTypeIdentifier>'
    printf '<tsl:ServiceName><tsl:Name xml:lang="en">%s CA</tsl:Name></tsl:ServiceName>' "$t"
    printf '<tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509Certificate>%s</tsl:X509Certificate>' "$(b64 "ca-$n.pem")"
    printf '</tsl:DigitalId></tsl:ServiceDigitalIdentity>'
    printf '<tsl:ServiceStatus>http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted</tsl:ServiceStatus>'
    printf '<tsl:StatusStartingTime>2025-06-01T00:00:00Z</tsl:StatusStartingTime></tsl:ServiceInformation></tsl:TSPService>'
    printf '</tsl:TSPServices></tsl:TrustServiceProvider></tsl:TrustServiceProviderList>'
    signature_part ecdsa-sha256
  } > "$n-template.xml"
  sign "$n-template.xml" national.key national.pem "$out/$n.xml"
done

pointers=''
for n in de fr at; do
  t=$(echo "$n" | tr a-z A-Z)
  pointers+="<tsl:OtherTSLPointer><tsl:ServiceDigitalIdentities><tsl:ServiceDigitalIdentity><tsl:DigitalId>"
  pointers+="<tsl:X509Certificate>$(b64 national.pem)</tsl:X509Certificate></tsl:DigitalId></tsl:ServiceDigitalIdentity>"
  pointers+="</tsl:ServiceDigitalIdentities><tsl:TSLLocation>file://$out/$n.xml</tsl:TSLLocation>"
  pointers+="<tsl:AdditionalInformation><tsl:OtherInformation><tsl:TSLType>http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUgeneric</tsl:TSLType></tsl:OtherInformation>"
  pointers+="<tsl:OtherInformation><tsl:SchemeTerritory>$t</tsl:SchemeTerritory></tsl:OtherInformation>"
  pointers+="<tsl:OtherInformation><tie:MimeType>application/vnd.etsi.tsl+xml</tie:MimeType></tsl:OtherInformation>"
  pointers+="</tsl:AdditionalInformation></tsl:OtherTSLPointer>"
done
{
  head_part http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUlistofthelists EU 300 "$pointers"
  signature_part rsa-sha256
} > lotl-template.xml
sign lotl-template.xml lotl.key lotl.pem "$out/lotl.xml"
cp lotl.pem "$out/lotl-signer.pem"
