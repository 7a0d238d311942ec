#!/bin/sh
# Writes the encrypted 7z fixtures of this folder with 7-Zip (Debian:
# p7zip-full), then has 7z test each with its password. Usage: sh
# make_7z.sh (in this folder).
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seq 1 4000 | sed 's/^/ledger line /' >"$work/ledger.txt"
printf 'minutes of the meeting\n' >"$work/minutes.txt"
rm -f 7z-*.7z
# a ARCHIVE "SWITCHES" FILE...: 7z a with the switches, of the files.
a() {
	out=$1 switches=$2
	shift 2
	# shellcheck disable=SC2086 # the switches are words
	(cd "$work" && 7z a -bd $switches "$OLDPWD/$out" "$@" >/dev/null)
}
# Members encrypted, header plain: LZMA2 (solid), LZMA, stored.
a 7z-aes.7z "-p7z-aes-pw" ledger.txt minutes.txt
a 7z-aes-lzma.7z "-p7z-aes-pw -m0=LZMA" ledger.txt
a 7z-aes-copy.7z "-p7z-aes-pw -m0=Copy" minutes.txt
# A chain of BCJ before LZMA2, which the bank's check does not decode.
a 7z-aes-bcj.7z "-p7z-aes-pw -m0=BCJ -m1=LZMA2" minutes.txt
# The header encrypted too.
a 7z-aes-names.7z "-p7z-aes-pw -mhe=on" ledger.txt minutes.txt
a 7z-aes-outside.7z "-pnot-in-bank" ledger.txt minutes.txt
a 7z-aes-names-outside.7z "-pnot-in-bank -mhe=on" minutes.txt
for f in 7z-aes 7z-aes-lzma 7z-aes-copy 7z-aes-bcj 7z-aes-names; do
	7z t -p7z-aes-pw $f.7z | grep -q 'Everything is Ok'
done
for f in 7z-aes-outside 7z-aes-names-outside; do 7z t -pnot-in-bank $f.7z | grep -q 'Everything is Ok'; done

# An encrypted 7z archive as a member of a plain ZIP, for -z.
rm -f 7z-in.zip
zip -q -0 7z-in.zip 7z-aes-names.7z
