#!/bin/sh
# Remakes the test documents of tests/data/docs/ and their kinds.tsv, or with
# --check tells whether the documents there still have the verdicts
# kinds.tsv gives them.
#
# Needs (Debian): libreoffice-writer-nogui libreoffice-calc-nogui
# libreoffice-impress-nogui python3-uno python3-msoffcrypto-tool zip nodejs
# npm, and `npm install officecrypto-tool xlsx-populate` in a folder of your
# own, named by NODE_PATH (its node_modules). --check needs only python3 and
# python3-msoffcrypto-tool.
#   NODE_PATH=/tmp/npm/node_modules sh make_docs.sh [OUTDIR]
#   sh make_docs.sh --check [OUTDIR]
# OUTDIR is tests/data/docs by default. Every encrypted file has the password
# below; a remade set differs from the last in time stamps and random salts.
set -eu
password=enccheck
here=$(cd "$(dirname "$0")" && pwd)
check=no
if [ "${1:-}" = --check ]; then
	check=yes
	shift
fi
out=${1:-$here/../../tests/data/docs}
if [ "$check" = yes ] && [ ! -f "$out/kinds.tsv" ]; then
	echo "no kinds.tsv in $out" >&2
	exit 2
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# file|expected verdict|maker|how it was made
plan() {
	cat <<'EOF'
standard-lo.xlsx|encrypted (ooxml-standard)|LibreOffice|Calc MS Excel 2007 XML, EncryptionData with CryptoType Standard
standard-lo.docx|encrypted (ooxml-standard)|LibreOffice|MS Word 2007 XML, EncryptionData with CryptoType Standard
standard-lo.pptx|encrypted (ooxml-standard)|LibreOffice|Impress MS PowerPoint 2007 XML, EncryptionData with CryptoType Standard
agile-oct.xlsx|encrypted (ooxml-agile)|officecrypto-tool|encrypt() of plain.xlsx
agile-oct.docx|encrypted (ooxml-agile)|officecrypto-tool|encrypt() of plain.docx
agile-oct.pptx|encrypted (ooxml-agile)|officecrypto-tool|encrypt() of plain.pptx
standard-oct.xlsx|encrypted (ooxml-standard)|officecrypto-tool|encrypt() of plain.xlsx with type standard
agile-xp.xlsx|encrypted (ooxml-agile)|xlsx-populate|toFileAsync() with password
wrapped-oct.xls|encrypted (ooxml-agile)|officecrypto-tool|encrypt() of plain.xls, the whole file in an agile container
wrapped-oct.doc|encrypted (ooxml-agile)|officecrypto-tool|encrypt() of plain.doc, the whole file in an agile container
rc4-lo.xls|encrypted (xls-rc4)|LibreOffice|MS Excel 97 with Password
rc4-lo.doc|encrypted (doc-rc4)|LibreOffice|MS Word 97 with Password
encrypted-lo.ods|encrypted (odf)|LibreOffice|calc8 with Password
encrypted-lo.odt|encrypted (odf)|LibreOffice|writer8 with Password
encrypted-lo.odp|encrypted (odf)|LibreOffice|impress8 with Password
zipcrypto-zip.docx|encrypted (zip)|Info-ZIP zip|zip -P of the entries of plain.docx
plain.xlsx|regular|LibreOffice|Calc MS Excel 2007 XML
plain.docx|regular|LibreOffice|MS Word 2007 XML
plain.pptx|regular|LibreOffice|Impress MS PowerPoint 2007 XML
plain.xls|regular|LibreOffice|MS Excel 97
plain.doc|regular|LibreOffice|MS Word 97
plain.ppt|regular|LibreOffice|MS PowerPoint 97
plain.ods|regular|LibreOffice|calc8
plain.odt|regular|LibreOffice|writer8
plain.odp|regular|LibreOffice|impress8
password-lo.ppt|regular|LibreOffice|MS PowerPoint 97 with Password, which it ignores
marker-text.doc|regular|LibreOffice|MS Word 97, body text "Encrypted archive" (UTF-16LE in WordDocument)
marker-cell.xlsx|regular|LibreOffice|Calc MS Excel 2007 XML, cell A1 "Encrypted"
notes-utf16.txt|unrecognized (not a ZIP, compound file, PDF, 7z, RAR, OpenPGP or CMS file)|printf and iconv|UTF-16LE text with BOM mentioning "Encrypted"
EOF
}

# What `msoffcrypto-tool -t` says of the file: it reads compound files only,
# and calls anything else "not encrypted" unread, written n/a here.
msoffcrypto_says() {
	if ! head -c 8 "$1" | od -An -tx1 | tr -d ' \n' | grep -q '^d0cf11e0a1b11ae1$'; then
		if msoffcrypto-tool -t "$1" 2>/dev/null; then
			echo "unexpected: encrypted"
		else
			echo "n/a"
		fi
	elif msoffcrypto-tool -t "$1" 2>/dev/null; then
		echo "encrypted"
	elif msoffcrypto-tool -t "$1" 2>&1 | grep -q ': not encrypted$'; then
		echo "not encrypted"
	else
		echo "error"
	fi
}

verdict_of() {
	/usr/bin/python3 "$here/examine_docs.py" "$1" | cut -f2
}

if [ "$check" = yes ]; then
	bad=0
	while IFS='	' read -r name verdict maker says; do
		got=$(verdict_of "$out/$name")
		tool=$(msoffcrypto_says "$out/$name")
		if [ "$got" != "$verdict" ] || [ "$tool" != "$says" ]; then
			echo "MISMATCH $name: kinds.tsv says '$verdict' / '$says', the file gives '$got' / '$tool'"
			bad=$((bad + 1))
		fi
	done <<EOF
$(grep -v '^#' "$out/kinds.tsv")
EOF
	for path in "$out"/*; do
		name=${path##*/}
		case $name in kinds.tsv | README.md) continue ;; esac
		if ! cut -f1 "$out/kinds.tsv" | grep -qxF "$name"; then
			echo "UNLISTED $name"
			bad=$((bad + 1))
		fi
	done
	if [ "$bad" -ne 0 ]; then
		echo "$bad file(s) differ from kinds.tsv"
		exit 1
	fi
	echo "all $(grep -vc '^#' "$out/kinds.tsv") files as kinds.tsv says"
	exit 0
fi

lo_version=$(soffice --version | awk '{print $2; exit}')
oct_version=$(node -p 'require("officecrypto-tool/package.json").version')
xp_version=$(node -p 'require("xlsx-populate/package.json").version')
zip_version=$(zip -v | awk '/^This is Zip/ {print $4; exit}')

/usr/bin/python3 "$here/make_docs.py" "$out" "$password"
node "$here/make_docs.js" "$out" "$password"

# Info-ZIP encrypts every entry it is given; the names go in the order of
# plain.docx, so that both packages start with the same entry.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    z.extractall(sys.argv[2])
    print("\n".join(z.namelist()))
' "$out/plain.docx" "$tmp/x" >"$tmp/names"
find "$tmp/x" -exec touch -t 202601010000 {} +
rm -f "$out/zipcrypto-zip.docx"
(cd "$tmp/x" && zip -q -X -D -nw -P "$password" "$out/zipcrypto-zip.docx" -@ <"$tmp/names")
echo "made zipcrypto-zip.docx"

printf '\377\376' >"$out/notes-utf16.txt"
printf 'Notes for the backup.\r\nEncrypted archives are kept on the second disk.\r\n' |
	iconv -f UTF-8 -t UTF-16LE >>"$out/notes-utf16.txt"
echo "made notes-utf16.txt"

{
	printf '# file\texpected verdict\tmade by\tmsoffcrypto-tool -t (n/a: not a compound file, which it calls "not encrypted" unread); password of every encrypted file: %s\n' "$password"
	plan | while IFS='|' read -r name verdict maker how; do
		case $maker in
		LibreOffice) version=$lo_version ;;
		officecrypto-tool) version=$oct_version ;;
		xlsx-populate) version=$xp_version ;;
		"Info-ZIP zip") version=$zip_version ;;
		*) version= ;;
		esac
		got=$(verdict_of "$out/$name")
		if [ "$got" != "$verdict" ]; then
			echo "$name: meant to be '$verdict', its structure gives '$got'" >&2
			exit 1
		fi
		printf '%s\t%s\t%s\t%s\n' "$name" "$verdict" \
			"$maker${version:+ $version}: $how" "$(msoffcrypto_says "$out/$name")"
	done
} >"$out/kinds.tsv.new"
mv "$out/kinds.tsv.new" "$out/kinds.tsv"
echo "wrote kinds.tsv"
