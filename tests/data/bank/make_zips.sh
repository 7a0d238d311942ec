#!/bin/sh
# Writes the encrypted ZIP fixtures of this folder with Info-ZIP's zip and
# 7-Zip (Debian: zip, p7zip-full), then has unzip and 7z test each with its
# password. Usage: sh make_zips.sh (in this folder).
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A larger entry that deflates, and a small one: a check takes the smallest.
seq 1 4000 | sed 's/^/ledger line /' >"$work/ledger.txt"
printf 'minutes of the meeting\n' >"$work/minutes.txt"
rm -f zip-*.zip
(cd "$work" && zip -q -P zip-crypto-pw "$OLDPWD/zip-trad-deflated.zip" ledger.txt minutes.txt)
(cd "$work" && zip -q -0 -P zip-crypto-pw "$OLDPWD/zip-trad-stored.zip" minutes.txt)
# zip writes a data descriptor (flag bit 3) after each encrypted entry, so
# that its check byte is the high byte of the entry's time; 7-Zip writes
# none, and its check byte is the CRC's. Read from a pipe, zip cannot seek
# back to its local header either.
seq 1 50 | zip -q -P zip-crypto-pw zip-trad-stream.zip -
# The password of line 4 of bank.txt, "café-crème", in code page 437 bytes.
(cd "$work" && zip -q -P "$(printf 'caf\202-cr\212me')" "$OLDPWD/zip-trad-cp437.zip" minutes.txt)
(cd "$work" && zip -q -P not-in-bank "$OLDPWD/zip-trad-outside.zip" minutes.txt)
(cd "$work" && 7z a -bd -tzip -mem=ZipCrypto -pzip-crypto-pw "$OLDPWD/zip-trad-7z.zip" ledger.txt >/dev/null)
(cd "$work" && 7z a -bd -tzip -mem=AES256 -pwinzip-aes-pw "$OLDPWD/zip-aes256.zip" ledger.txt minutes.txt >/dev/null)
(cd "$work" && 7z a -bd -tzip -mem=AES128 -pwinzip-aes-pw "$OLDPWD/zip-aes128.zip" minutes.txt >/dev/null)
(cd "$work" && 7z a -bd -tzip -mem=AES256 -pnot-in-bank "$OLDPWD/zip-aes-outside.zip" minutes.txt >/dev/null)
for f in zip-trad-deflated zip-trad-stored zip-trad-stream; do unzip -tq -P zip-crypto-pw $f.zip; done
unzip -tq -P "$(printf 'caf\202-cr\212me')" zip-trad-cp437.zip
unzip -tq -P not-in-bank zip-trad-outside.zip
for f in zip-trad-7z zip-aes256 zip-aes128; do 7z t -p$([ $f = zip-trad-7z ] && echo zip-crypto-pw || echo winzip-aes-pw) $f.zip | grep -q 'Everything is Ok'; done
7z t -pnot-in-bank zip-aes-outside.zip | grep -q 'Everything is Ok'
