#!/bin/sh
# Remakes the ZIP archives of tests/data/zip-odd/, laid out as a reader that
# takes a package from its first byte to its end record does not expect:
# after a self-extracting program's bytes, split in parts, cut short before
# or within their central directory, and with ZIP64 signatures in names.
#
# Needs (Debian): zip, python3.
#   sh make_zip_odd.sh [OUTDIR]
# OUTDIR is tests/data/zip-odd by default. Every encrypted entry has the
# password below. A remade set differs from the last in its random bytes,
# time stamps and salts.
set -eu
password=enccheck
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../tests/data/zip-odd}
mkdir -p "$out"
out=$(cd "$out" && pwd)
docs=$here/../../tests/data/docs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'a note of a few words\n' > note.txt
printf 'the budget, line by line\n' > budget.txt

# Self-extracting: 17,000 bytes of a stand-in program, then the archive,
# its offsets counting from the archive's start, or from the file's after
# `zip -A`.
head -c 17000 /dev/urandom > stub.bin
zip -q -P "$password" locked.zip note.txt budget.txt
zip -q plain.zip note.txt budget.txt
cat stub.bin locked.zip > "$out/sfx-zipcrypto-zip.exe"
cat stub.bin locked.zip > "$out/sfx-adjusted-zipcrypto-zip.exe"
zip -q -A "$out/sfx-adjusted-zipcrypto-zip.exe"
cat stub.bin plain.zip > "$out/sfx-plain-zip.exe"

# Split in parts of 64 KiB, the least zip makes: 70,000 bytes that do not
# deflate and a note. The plain set's first part is not kept.
head -c 70000 /dev/urandom > noise.bin
zip -q -s 64k -P "$password" split-zipcrypto-zip.zip noise.bin note.txt
zip -q -s 64k split-plain-zip.zip noise.bin note.txt
cp split-zipcrypto-zip.z01 split-zipcrypto-zip.zip split-plain-zip.zip "$out/"

# Cut short: an archive of 20,000 stored bytes and an entry added with -P,
# cut within its central directory; a plain one cut in its last entry's
# data; LibreOffice's encrypted .odt cut within its central directory and
# before its manifest.
head -c 20000 /dev/urandom > big.bin
zip -q -0 cut.zip big.bin
zip -q -P "$password" cut.zip note.txt
head -c $(($(stat -c %s cut.zip) - 60)) cut.zip > "$out/cut-in-directory-zipcrypto-zip.zip"
zip -q -0 cutplain.zip note.txt big.bin
head -c 15000 cutplain.zip > "$out/cut-in-data-plain-zip.zip"
odt=$docs/encrypted-lo.odt
head -c $(($(stat -c %s "$odt") - 200)) "$odt" > "$out/cut-in-directory-encrypted-lo.odt"
head -c 9000 "$odt" > "$out/cut-before-manifest-encrypted-lo.odt"
# Written to a pipe, every entry has a data descriptor; cut in the directory.
zip -q - note.txt big.bin budget.txt | cat > streamed.zip
head -c $(($(stat -c %s streamed.zip) - 40)) streamed.zip > "$out/cut-streamed-plain-zip.zip"

# ZIP64 signatures in names: python's zipfile, the last entry's name ending
# in "PK\6\7" and its comment giving the rest of a locator, which points at
# offset 0, or at the copy of a name spelling "PK\6\6" in the directory.
python3 - "$out" <<'PY'
import struct, sys, zipfile
out = sys.argv[1]
def write(path, first, offset):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo(first), b"first\n")
        last = zipfile.ZipInfo("notes/PK\x06\x07")
        last.comment = b"\0\0\0\0" + struct.pack("<Q", offset) + b"\1\0\0\0"
        z.writestr(last, b"second\n")
write(out + "/zip64-locator-in-name.zip", "a.txt", 0)
path = out + "/zip64-record-in-name.zip"
first = "PK\x06\x06 record/" + "r" * 60
write(path, first, 0)
write(path, first, open(path, "rb").read().rfind(b"PK\x06\x06"))
PY
