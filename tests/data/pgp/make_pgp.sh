#!/bin/sh
# Writes the OpenPGP fixtures of this folder with GnuPG (Debian's gnupg), in
# a key ring of its own that goes when it is done: a key made for them, then
# each kind of message of a short text.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'rm -rf "$GNUPGHOME"' EXIT
gpg="gpg --batch --yes --pinentry-mode loopback --passphrase pgp-pw"
$gpg --quick-gen-key "Fixture <fixture@example.org>" default default never 2>/dev/null
text="$GNUPGHOME/text.txt"
printf 'A short text for the fixtures.\n' > "$text"
cd "$here"
$gpg -c -o symmetric.gpg "$text"
$gpg -c -a -o symmetric.asc "$text"
$gpg -e -r fixture@example.org -o public-key.gpg "$text"
$gpg -e -a -r fixture@example.org -o public-key.asc "$text"
$gpg -c -e -r fixture@example.org -o both.gpg "$text"
$gpg -s -o signed.gpg "$text"
$gpg --clearsign -o clearsigned.asc "$text"
$gpg --detach-sign -o detached.sig "$text"
$gpg --store -o stored.gpg "$text"
$gpg --export -a fixture@example.org > public-key-block.asc
