#!/usr/bin/env bash
# Regenerates the small seed corpora of the fuzz targets with the openssl command line:
#   fuzz/seeds/make_seeds.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key \
    -out root.pem -subj "/CN=Seed Root/O=Seed" -days 3650 \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:1024 -nodes -keyout leaf.key -out leaf.csr -subj "/CN=seed.example" \
    2>/dev/null
printf 'subjectAltName=DNS:seed.example,DNS:*.xn--bcher-kva.example,IP:192.0.2.1,email:a@seed.example\nextendedKeyUsage=serverAuth,clientAuth\nauthorityInfoAccess=OCSP;URI:http://ocsp.seed.example\nbasicConstraints=CA:FALSE\n' >leaf.ext
openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -CAcreateserial -days 365 \
    -extfile leaf.ext -out leaf.pem 2>/dev/null
# A name in the older string types: PrintableString and, for the accented letter, TeletexString.
printf '[req]\ndistinguished_name=dn\nstring_mask=default\n[dn]\n' >teletex.cnf
openssl req -x509 -new -key root.key -config teletex.cnf -utf8 -subj "/C=FR/CN=caf$(printf '\303\251')" \
    -days 3650 -outform DER -out teletex.der 2>/dev/null
openssl x509 -in root.pem -outform DER -out root.der
openssl x509 -in leaf.pem -outform DER -out leaf.der
openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile root.pem -outform DER -out chain.p7b
openssl pkey -in root.key -traditional -out root-ec.key 2>/dev/null
openssl rsa -in leaf.key -traditional -aes128 -passout pass:seed -out leaf-legacy.key 2>/dev/null
openssl x509 -in root.pem -trustout -addtrust serverAuth -out trusted.pem

openssl req -in leaf.csr -outform DER -out leaf-csr.der
# A revocation list naming the leaf, from a minimal CA set-up of the command line's own.
mkdir ca && touch ca/index.txt && echo 01 >ca/crlnumber
printf '[ca]\ndefault_ca=seed\n[seed]\ndatabase=ca/index.txt\ncrlnumber=ca/crlnumber\ndefault_md=sha256\ndefault_crl_days=30\n' >ca.cnf
openssl ca -config ca.cnf -revoke leaf.pem -keyfile root.key -cert root.pem \
    -crl_reason keyCompromise 2>/dev/null
openssl ca -config ca.cnf -gencrl -keyfile root.key -cert root.pem -out root.crl 2>/dev/null
openssl crl -in root.crl -outform DER -out root-crl.der

for target in fuzz_pem_scanner fuzz_certificate fuzz_load fuzz_trust_bundle fuzz_requests_and_lists; do
    rm -rf "${here:?}/$target"
    mkdir -p "$here/$target"
done
cat leaf.pem root.pem leaf.key >"$here/fuzz_pem_scanner/chain-and-key.pem"
cp leaf-legacy.key "$here/fuzz_pem_scanner/legacy-encrypted.pem"
cp trusted.pem "$here/fuzz_pem_scanner/trusted.pem"
cp leaf.der root.der teletex.der "$here/fuzz_certificate/"
cat leaf.pem root.pem root-ec.key >"$here/fuzz_load/chain-and-key.pem"
cp leaf.der chain.p7b trusted.pem "$here/fuzz_load/"
cat leaf.pem root.pem trusted.pem >"$here/fuzz_trust_bundle/bundle.pem"

# PKCS#12 containers with cheap derivations: certificate and key with the empty password, the
# same without a MAC and with nothing encrypted, and keys without certificates.
openssl pkcs12 -export -inkey root.key -in root.pem -passout pass: -iter 1 -maciter \
    -out empty-password.p12 2>/dev/null
openssl pkcs12 -export -inkey root.key -in root.pem -passout pass:secret -iter 1 -nomac \
    -out no-mac.p12 2>/dev/null
openssl pkcs12 -export -inkey root.key -in root.pem -passout pass:secret -keypbe NONE \
    -certpbe NONE -nomac -out plain.p12 2>/dev/null
openssl pkcs12 -export -nocerts -inkey root.key -passout pass:secret -iter 1 -maciter \
    -out keys-only.p12 2>/dev/null
for target in fuzz_pkcs12_import fuzz_pkcs12_inspection; do
    rm -rf "${here:?}/$target"
    mkdir -p "$here/$target"
    cp empty-password.p12 no-mac.p12 plain.p12 keys-only.p12 "$here/$target/"
done
cp empty-password.p12 "$here/fuzz_load/"
cp leaf-csr.der root-crl.der "$here/fuzz_requests_and_lists/"

# The responder's answer about the revoked leaf, signed by the root, behind the leaf and the root
# each with its 16-bit length: the input the OCSP target reads.
openssl ocsp -issuer root.pem -cert leaf.pem -no_nonce -reqout ocsp-request.der 2>/dev/null
openssl ocsp -index ca/index.txt -rsigner root.pem -rkey root.key -CA root.pem \
    -reqin ocsp-request.der -respout ocsp-response.der -ndays 30 >/dev/null 2>&1
rm -rf "${here:?}/fuzz_ocsp_response"
mkdir -p "$here/fuzz_ocsp_response"
with_length() { perl -e 'local $/; my $b = <STDIN>; print pack("n", length $b), $b' <"$1"; }
{ with_length leaf.der; with_length root.der; cat ocsp-response.der; } \
    >"$here/fuzz_ocsp_response/revoked-leaf"
{ with_length leaf.der; printf '\0\0'; cat ocsp-response.der; } \
    >"$here/fuzz_ocsp_response/no-issuer"

# Servers' words before the handshake, one file per dialogue (the first byte picks it), each
# ending in a TLS alert record, as a server that refuses the handshake sends.
rm -rf "${here:?}/fuzz_server_dialogue"
mkdir -p "$here/fuzz_server_dialogue"
alert='\025\003\003\000\002\002\050'
printf "\\000$alert" >"$here/fuzz_server_dialogue/tls"
printf "\\001220-mail.example ESMTP\r\n220 ready\r\n250-mail.example\r\n250 STARTTLS\r\n220 go ahead\r\n$alert" \
    >"$here/fuzz_server_dialogue/smtp"
printf "\\002* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n* BYE\r\na1 OK begin TLS\r\n$alert" \
    >"$here/fuzz_server_dialogue/imap"
printf "\\003+OK POP3 ready\r\n+OK begin TLS\r\n$alert" >"$here/fuzz_server_dialogue/pop3"
printf "\\004220 FTP ready\r\n234 AUTH TLS ok\r\n$alert" >"$here/fuzz_server_dialogue/ftp"
