#!/bin/sh
# Writes the RAR and 7z archives that the test writers (tests/support/rar_writer.h,
# tests/support/sevenz_writer.h) build, and tells whether 7-Zip reads each as the
# tests expect: its entries and how many are encrypted, or, for encrypted
# headers, that it cannot list them without the password.
#
# Needs (Debian): g++ liblzma-dev p7zip-full.
#   sh check_written_archives.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/write.cpp" <<'CPP'
#include "rar_writer.h"
#include "sevenz_writer.h"
#include <fstream>
int main()
{
	const std::vector<RarEntry> plain = {{"notes.txt", "draft\n"}, {"b.txt", "more\n"}};
	const std::vector<RarEntry> partly = {{"notes.txt", "draft\n"}, {"key.txt", "under the mat\n", true}};
	RarLayout hidden;
	hidden.encrypted_headers = true;
	RarLayout later;
	later.volume = true;
	later.first_volume = false;
	auto w = [](const char *n, const std::string &s) { std::ofstream(n, std::ios::binary) << s; };
	w("plain4.rar", rar4_archive(plain));
	w("partly4.rar", rar4_archive(partly));
	w("names4.rar", rar4_archive(plain, hidden));
	w("later4.rar", rar4_archive(partly, later));
	w("plain5.rar", rar5_archive(plain));
	w("partly5.rar", rar5_archive(partly));
	w("names5.rar", rar5_archive(plain, hidden));
	w("later5.rar", rar5_archive(partly, later));
	const std::vector<SevenEntry> seven = {{"notes.txt", "draft\n"}, {"b.txt", "more\n"}};
	SevenLayout l;
	for (auto h : {SevenLayout::Header::plain, SevenLayout::Header::lzma, SevenLayout::Header::lzma2}) {
		l.header = h;
		w(h == SevenLayout::Header::plain ? "plain.7z" : h == SevenLayout::Header::lzma ? "lzma.7z" : "lzma2.7z",
		  seven_archive(seven, l));
	}
}
CPP
g++ -std=c++20 -I"$here/../../tests/support" "$work/write.cpp" -o "$work/write" -llzma
cd "$work" && ./write
says() {
	7z l -slt -p- "$1" 2>&1 | awk '
		/^Path = / && seen { entries++ }
		/^----------/ { seen = 1 }
		/^Encrypted = \+/ { encrypted++ }
		/Cannot open encrypted archive/ { hidden = 1 }
		END { if (hidden) print "headers encrypted"; else printf "%d entries, %d encrypted\n", entries, encrypted }'
}
bad=0
while read -r name want; do
	got=$(says "$name")
	if [ "$got" = "$want" ]; then echo "ok $name: $got"; else echo "MISMATCH $name: want '$want', 7z '$got'"; bad=$((bad + 1)); fi
done <<'ROWS'
plain4.rar 2 entries, 0 encrypted
partly4.rar 2 entries, 1 encrypted
names4.rar headers encrypted
later4.rar 2 entries, 1 encrypted
plain5.rar 2 entries, 0 encrypted
partly5.rar 2 entries, 1 encrypted
names5.rar headers encrypted
later5.rar 2 entries, 1 encrypted
plain.7z 2 entries, 0 encrypted
lzma.7z 2 entries, 0 encrypted
lzma2.7z 2 entries, 0 encrypted
ROWS
exit "$bad"
