#!/bin/sh
# Writes the CMS and S/MIME fixtures of this folder with OpenSSL (Debian's
# openssl), to and from a certificate made for them that goes when it is
# done; the password recipient's password is cms-pw.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
	-subj /CN=fixture -days 36500 2>/dev/null
printf 'Content-Type: text/plain\r\n\r\nA short text for the fixtures.\r\n' > "$work/text.txt"
cd "$here"
cms="openssl cms -in $work/text.txt"
$cms -encrypt -aes256 -outform DER -out enveloped.p7m "$work/cert.pem"
$cms -encrypt -aes256 -outform PEM -out enveloped-pem.p7m "$work/cert.pem"
$cms -encrypt -aes256 -stream -outform DER -out enveloped-ber.p7m "$work/cert.pem"
$cms -encrypt -aes256 -pwri_password cms-pw -outform DER -out password.p7m
$cms -sign -nodetach -signer "$work/cert.pem" -inkey "$work/key.pem" -outform DER -out signed.p7m
smime="openssl smime -in $work/text.txt"
$smime -encrypt -aes256 -out encrypted.eml "$work/cert.pem"
$smime -sign -signer "$work/cert.pem" -inkey "$work/key.pem" -out signed.eml
$smime -sign -nodetach -signer "$work/cert.pem" -inkey "$work/key.pem" -out opaque-signed.eml
openssl smime -encrypt -aes256 -in signed.eml -out signed-then-encrypted.eml "$work/cert.pem"
openssl smime -sign -nodetach -in encrypted.eml -signer "$work/cert.pem" -inkey "$work/key.pem" \
	-out encrypted-then-signed.eml
printf 'From: a@example.org\r\nTo: b@example.org\r\nSubject: plain\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nPlain text.\r\n' > plain.eml
