#!/bin/sh
# Makes the 7z archives of tests/data/inside/ from the document fixtures
# and bundle-zip.zip, with 7-Zip's 7z: an encrypted document beside a plain
# one, each in a folder of its own; a solid archive; a ZIP inside a 7z.
# Run from the top of the tree; needs 7z (p7zip-full).
set -eu
out=tests/data/inside
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/b/in" "$work/s" "$work/n"

# Not solid: each member a folder of its own, LZMA2.
cp tests/data/docs/agile-oct.docx "$work/b/in/secret.docx"
cp tests/data/docs/plain.docx "$work/b/plain.docx"
printf 'notes\n' >"$work/b/notes.txt"
rm -f "$out/bundle-7z.7z"
(cd "$work/b" && 7z a -bd -bso0 -ms=off -mtm=off -mtc=off -mta=off "$OLDPWD/$out/bundle-7z.7z" \
	in/secret.docx notes.txt plain.docx)

# Solid, LZMA: a text file of 4 MiB of zeros that the walk skips, decoded
# on the way to the rest.
cp tests/data/docs/plain.docx "$work/s/a.docx"
head -c 4194304 /dev/zero >"$work/s/b.txt"
cp tests/data/docs/standard-lo.xlsx "$work/s/c.xlsx"
rm -f "$out/solid-7z.7z"
(cd "$work/s" && 7z a -bd -bso0 -m0=lzma -ms=on -mtm=off -mtc=off -mta=off \
	"$OLDPWD/$out/solid-7z.7z" a.docx b.txt c.xlsx)

# A ZIP inside a 7z, stored by the copy method.
cp "$out/bundle-zip.zip" "$work/n/bundle.zip"
rm -f "$out/nested-7z.7z"
(cd "$work/n" && 7z a -bd -bso0 -m0=copy -mtm=off -mtc=off -mta=off "$OLDPWD/$out/nested-7z.7z" bundle.zip)
# Members out of reach: a chain of BCJ and LZMA2, PPMd, and AES with the
# names in plain sight. Each holds a made-up PDF.
mkdir -p "$work/o"
printf 'not a PDF\n' >"$work/o/a.pdf"
for m in bcj:-mf=BCJ ppmd:-m0=PPMd aes:-pabc; do
	rm -f "$out/${m%%:*}-7z.7z"
	(cd "$work/o" && 7z a -bd -bso0 "${m#*:}" -mtm=off -mtc=off -mta=off "$OLDPWD/$out/${m%%:*}-7z.7z" a.pdf)
done
# Folders and an empty file, which have no stream, before a document.
mkdir -p "$work/e/dir/sub"
: >"$work/e/empty.pdf"
cp tests/data/docs/plain.docx "$work/e/dir/x.docx"
rm -f "$out/empty-7z.7z"
(cd "$work/e" && 7z a -bd -bso0 -mtm=off -mtc=off -mta=off "$OLDPWD/$out/empty-7z.7z" dir empty.pdf)

# A solid folder of 80 MiB packed with a dictionary of 128 MiB: past the
# member reader's bound even cut to the folder's size.
mkdir -p "$work/d"
printf 'not a PDF\n' >"$work/d/a.pdf"
head -c 83886080 /dev/zero >"$work/d/b.txt"
rm -f "$out/dictionary-7z.7z"
(cd "$work/d" && 7z a -bd -bso0 -m0=lzma2:d=128m -ms=on -mtm=off -mtc=off -mta=off \
	"$OLDPWD/$out/dictionary-7z.7z" a.pdf b.txt)
ls -l "$out"/*.7z
