#!/bin/sh
# Remakes the test archives of tests/data/7z/ and their kinds.tsv from a few
# short texts, or with --check tells whether 7-Zip still says of each archive
# what kinds.tsv records.
#
# Needs (Debian): p7zip-full.
#   sh make_7z.sh [OUTDIR]
#   sh make_7z.sh --check [OUTDIR]
# OUTDIR is tests/data/7z by default. Every encrypted entry has the password
# below. A remade set differs from the last in time stamps and random salts.
set -eu
password=enccheck
here=$(cd "$(dirname "$0")" && pwd)
check=no
if [ "${1:-}" = --check ]; then
	check=yes
	shift
fi
out=${1:-$here/../../tests/data/7z}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# What `7z l -slt` says of an archive, given the password: its entries, how
# many are encrypted, and the methods they use.
seven_says() {
	7z l -slt -p"$password" "$1" | awk -F ' = ' '
		/^Path = / && seen { entries++ }
		/^----------/ { seen = 1 }
		/^Encrypted = \+/ { encrypted++ }
		/^Method = / && seen && $2 != "" { methods[$2] = 1 }
		END {
			m = ""
			for (k in methods) m = m (m == "" ? "" : ", ") k
			printf "%d entries, %d encrypted; %s", entries, encrypted, m
		}'
}

if [ "$check" = yes ]; then
	bad=0
	while IFS='	' read -r name verdict maker says; do
		case $name in '#'*) continue ;; esac
		case $name in *.7z.00[2-9]) continue ;; esac
		got=$(seven_says "$out/$name")
		if [ "$got" != "$says" ]; then
			echo "MISMATCH $name: kinds.tsv says '$says', 7z '$got'"
			bad=$((bad + 1))
		fi
	done <"$out/kinds.tsv"
	[ "$bad" = 0 ] && echo "all archives as kinds.tsv says"
	exit "$bad"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Quarterly figures, draft.\n' >notes.txt
printf 'The key is under the mat.\n' >secret.txt
: >empty.txt
# 600 bytes that pack poorly, for a set of volumes of 300 bytes.
head -c 600 /dev/urandom >photo.bin

a() { 7z a -bd "$@" >/dev/null; }
rm -f "$out"/*.7z "$out"/*.7z.0*
a "$out/plain.7z" notes.txt secret.txt
a -mhc=off "$out/plain-stored-header.7z" notes.txt secret.txt
a -m0=lzma "$out/plain-lzma.7z" notes.txt secret.txt
a -p"$password" "$out/empty-entry-p.7z" empty.txt
a -p"$password" "$out/aes.7z" notes.txt secret.txt
a -p"$password" -mhe=on "$out/aes-names.7z" notes.txt secret.txt
a -p"$password" -m0=lzma "$out/aes-lzma.7z" notes.txt secret.txt
a -p"$password" -mhc=off "$out/aes-stored-header.7z" notes.txt secret.txt
a "$out/partly-aes.7z" notes.txt
a -p"$password" "$out/partly-aes.7z" secret.txt
a -p"$password" -v300b "$out/split-aes.7z" photo.bin notes.txt

row() {
	printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$(seven_says "$out/$1")"
}
v='7-Zip 26.02 (Debian p7zip-full): 7z a'
{
	printf '# file\texpected verdict\tmade by\t7z l -slt: entries, encrypted, methods; password of every encrypted entry: %s\n' "$password"
	row plain.7z regular "$v"
	row plain-stored-header.7z regular "$v -mhc=off (the header not packed)"
	row plain-lzma.7z regular "$v -m0=lzma"
	row empty-entry-p.7z regular "$v -p of an empty file alone: no data to encrypt"
	row aes.7z 'encrypted (7z-aes)' "$v -p"
	row aes-names.7z 'encrypted (7z-aes-names)' "$v -p -mhe=on"
	row aes-lzma.7z 'encrypted (7z-aes)' "$v -p -m0=lzma"
	row aes-stored-header.7z 'encrypted (7z-aes)' "$v -p -mhc=off"
	row partly-aes.7z 'encrypted (7z-aes)' "$v of a plain entry, then one added with -p"
	row split-aes.7z.001 'error: split 7z archive' "$v -p -v300b, its first volume"
	printf '%s\t%s\t%s\t%s\n' split-aes.7z.002 'error: volume 2' "$v -p -v300b, its second volume" "(a volume alone)"
	printf '%s\t%s\t%s\t%s\n' split-aes.7z.003 'error: volume 3' "$v -p -v300b, its last volume" "(a volume alone)"
} >"$out/kinds.tsv"
