#!/bin/sh
# Makes the archives of tests/data/inside/ from the document fixtures, with
# Info-ZIP's zip: plain archives holding encrypted documents, one inside
# another, and two bombs. Run from the top of the tree; needs zip.
set -eu
out=tests/data/inside
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/b/in"

# A plain archive: an encrypted PDF, an agile workbook, a plain document, a
# text file a walk would not check, and a folder.
cp tests/data/pdf/aes-256-user-qpdf.pdf "$work/b/in/report.pdf"
cp tests/data/docs/agile-oct.xlsx "$work/b/book.xlsx"
cp tests/data/docs/plain.docx "$work/b/plain.docx"
printf 'notes\n' >"$work/b/notes.txt"
rm -f "$out/bundle-zip.zip"
(cd "$work/b" && zip -q -X -r "$OLDPWD/$out/bundle-zip.zip" in/report.pdf book.xlsx plain.docx notes.txt)

# That archive inside another, stored, beside a Word document with RC4.
mkdir -p "$work/n"
cp "$out/bundle-zip.zip" "$work/n/bundle.zip"
cp tests/data/docs/rc4-lo.doc "$work/n/old.doc"
rm -f "$out/nested-zip.zip"
(cd "$work/n" && zip -q -X -0 "$OLDPWD/$out/nested-zip.zip" bundle.zip old.doc)

# A flat bomb: 32 MiB of zeros as a PDF, deflated to about 32 KiB.
mkdir -p "$work/f"
head -c 33554432 /dev/zero >"$work/f/zeros.pdf"
rm -f "$out/flat-bomb-zip.zip"
(cd "$work/f" && zip -q -X -9 "$OLDPWD/$out/flat-bomb-zip.zip" zeros.pdf)

# A nested bomb in the manner of the well-known 42 KB one: 16 archives of
# 16 archives of 16 such PDFs, 128 GiB unpacked in all.
mkdir -p "$work/l1" "$work/l2" "$work/l3"
for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do
	ln "$work/f/zeros.pdf" "$work/l1/$i.pdf"
done
(cd "$work/l1" && zip -q -X -9 ../leaf.zip ./*.pdf)
for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do cp "$work/leaf.zip" "$work/l2/$i.zip"; done
(cd "$work/l2" && zip -q -X -9 ../mid.zip ./*.zip)
for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do cp "$work/mid.zip" "$work/l3/$i.zip"; done
rm -f "$out/nested-bomb-zip.zip"
(cd "$work/l3" && zip -q -X -9 "$OLDPWD/$out/nested-bomb-zip.zip" ./*.zip)
ls -l "$out"
