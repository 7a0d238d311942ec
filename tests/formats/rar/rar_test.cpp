// The checks of RAR 4 and RAR 5 archives: synthetic ones with file headers
// and encrypted headers of both formats, damage, and the bounds of the walk.
#include "formats/core/extensions.h"
#include "formats/format_table.h"
#include "formats/rar/reader.h"
#include "failing_source.h"
#include "rar_writer.h"
#include "verdict_said.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Verdict = Classification::Verdict;
using Password = Classification::Password;

const std::vector<RarEntry> rar_plain = {{"notes.txt", "Quarterly figures\n"}, {"b.txt", "more\n"}};
const std::vector<RarEntry> rar_partly = {{"notes.txt", "Quarterly figures\n"}, {"secret.txt", "key\n", true}};

RarLayout rar_layout(bool encrypted_headers, bool volume = false, bool first = true, bool end = true)
{
	RarLayout l;
	l.encrypted_headers = encrypted_headers;
	l.volume = volume;
	l.first_volume = first;
	l.end = end;
	return l;
}

TEST(Rar, FileHeadersAndEncryptedHeadersOfBothFormats)
{
	struct Case {
		const char *what;
		std::vector<RarEntry> entries;
		RarLayout layout;
		std::string want4, want5;
	} cases[] = {
	    {"plain", rar_plain, rar_layout(false), "regular", "regular"},
	    {"no entries", {}, rar_layout(false), "regular", "regular"},
	    {"plain, no end header", rar_plain, rar_layout(false, false, true, false), "regular",
	     "error: damaged RAR archive: no end of archive header"},
	    {"one entry encrypted", rar_partly, rar_layout(false), "encrypted (rar4)", "encrypted (rar5)"},
	    {"headers encrypted", rar_plain, rar_layout(true), "encrypted (rar4-names)", "encrypted (rar5-names)"},
	    {"first volume", rar_partly, rar_layout(false, true, true), "encrypted (rar4)", "encrypted (rar5)"},
	    {"later volume", rar_partly, rar_layout(false, true, false), "encrypted (rar4)", "encrypted (rar5)"},
	    {"later volume, plain", rar_plain, rar_layout(false, true, false), "regular", "regular"},
	    {"later volume, headers encrypted", rar_plain, rar_layout(true, true, false), "encrypted (rar4-names)",
	     "encrypted (rar5-names)"},
	};
	for (const Case &c : cases) {
		for (const int format : {4, 5}) {
			const std::string a =
			    format == 4 ? rar4_archive(c.entries, c.layout) : rar5_archive(c.entries, c.layout);
			const Classification got = check(a, format == 4 ? "x.rar" : "x.part2.rar");
			EXPECT_EQ(said(got), format == 4 ? c.want4 : c.want5) << c.what << ", RAR " << format;
			if (got.verdict == Verdict::encrypted) {
				EXPECT_EQ(got.password, Password::required);
			}
		}
	}
}

TEST(Rar, DamageIsAnErrorWithItsReason)
{
	const std::string four = rar4_archive(rar_plain), five = rar5_archive(rar_plain);
	// The first file header starts after the signature and main header.
	const std::size_t file4 = 7 + 13, file5 = 8 + rar5_header(1, 0, vint_bytes(0)).size();
	struct Case {
		const char *what;
		const std::string &base;
		std::function<void(std::string &)> change;
		std::string reason;
	} cases[] = {
	    {"RAR 4 cut in its data", four, [](std::string &a) { a.resize(a.size() - 12); },
	     "an entry's data run past the end of the file"},
	    {"RAR 4 cut in a header", four, [&](std::string &a) { a.resize(file4 + 20); },
	     "a header runs past the end of the file"},
	    {"RAR 4 header CRC", four, [&](std::string &a) { a[file4 + 30] ^= 1; }, "a header's CRC does not match"},
	    {"RAR 4 header too short", four, [&](std::string &a) { write_le16(a, file4 + 5, 9); },
	     "a header of type 116 is too short"},
	    {"RAR 4 no main header", four, [](std::string &a) { a[9] = 0x7A; }, "no main header after the signature"},
	    {"RAR 5 cut in its data", five, [](std::string &a) { a.resize(a.size() - 10); },
	     "an entry's data run past the end of the file"},
	    {"RAR 5 header CRC", five, [&](std::string &a) { a[file5 + 8] ^= 1; }, "a header's CRC does not match"},
	    {"RAR 5 header size", five, [&](std::string &a) { a.replace(file5 + 4, 1, "\xFF\xFF\xFF\x7F"); },
	     "a header's size is missing or over 2 MiB"},
	};
	for (const Case &c : cases) {
		std::string a = c.base;
		c.change(a);
		const Classification got = check(a, "x.rar");
		EXPECT_EQ(said(got), "error: damaged RAR archive: " + c.reason) << c.what;
	}
	// An encryption header past the first, and an extra area that does not
	// parse, each with its CRC right.
	std::string late = rar5_archive({}, rar_layout(false, false, true, false)) +
			   rar5_header(4, 0, std::string(30, '\0'));
	EXPECT_EQ(said(check(late)), "error: damaged RAR archive: an archive encryption header after the first header");
	std::string bad_extra = rar5_archive({}, rar_layout(false, false, true, false)) +
				rar5_header(2, 0, std::string(8, '\0'), "\x09\x01", 0, true);
	EXPECT_EQ(said(check(bad_extra)), "error: damaged RAR archive: a file header's extra area does not parse");
}

// RAR 2.x keeps comments inside the main header and file headers, whose
// CRCs leave them out, as 7-Zip and unrar read them: 7z lists each of these
// (the encrypted ones' entries marked encrypted), and calls a commented
// header whose CRC covers its comment a header error.
TEST(Rar, Rar2CommentsInsideHeaders)
{
	const std::string note = "Archive of the quarter\r\n";
	const auto commented = [](std::vector<RarEntry> entries) {
		for (RarEntry &e : entries)
			e.comment = "About " + e.name;
		return entries;
	};
	RarLayout with_comment;
	with_comment.main_comment = note;
	const std::vector<RarEntry> both_encrypted = {{"a.txt", "first\n", true}, {"b.txt", "second\n", true}};
	struct Case {
		const char *what;
		std::vector<RarEntry> entries;
		RarLayout layout;
		std::string want;
	} cases[] = {
	    {"archive comment", rar_plain, with_comment, "regular"},
	    {"file comments", commented(rar_plain), {}, "regular"},
	    {"both", commented(rar_plain), with_comment, "regular"},
	    {"archive comment, entries encrypted", both_encrypted, with_comment, "encrypted (rar4)"},
	    {"both, entries encrypted", commented(both_encrypted), with_comment, "encrypted (rar4)"},
	    {"both, one entry encrypted", commented(rar_partly), with_comment, "encrypted (rar4)"},
	};
	for (const Case &c : cases) {
		const std::string a = rar4_archive(c.entries, c.layout);
		EXPECT_EQ(said(check(a, "x.rar")), c.want) << c.what;
	}
	// The CRC of the whole header, comment and all, is a mismatch.
	const auto whole_crc = [](std::string &a, std::size_t at) {
		const std::size_t size = std::size_t{static_cast<unsigned char>(a[at + 5])} |
					 std::size_t{static_cast<unsigned char>(a[at + 6])} << 8;
		write_le16(a, at, rar_crc32(a.substr(at + 2, size - 2)) & 0xFFFF);
	};
	std::string main_whole = rar4_archive(rar_plain, with_comment);
	whole_crc(main_whole, 7);
	EXPECT_EQ(said(check(main_whole, "x.rar")), "error: damaged RAR archive: a header's CRC does not match");
	std::string file_whole = rar4_archive(commented(rar_plain));
	whole_crc(file_whole, 7 + 13);
	EXPECT_EQ(said(check(file_whole, "x.rar")), "error: damaged RAR archive: a header's CRC does not match");
	// A name that runs past a commented header is damage, not a CRC of
	// bytes beyond it.
	std::string long_name = rar4_archive(commented(rar_plain));
	write_le16(long_name, 7 + 13 + 26, 400);
	EXPECT_EQ(said(check(long_name, "x.rar")),
		  "error: damaged RAR archive: a file header's fields run past its size");
}

// An archive after a self-extracting stub, a program, is read from its
// signature within the first MiB, as 7z and unrar find it, when its first
// header's CRC checks there; else the file is of no format.
TEST(Rar, AnArchiveAfterASelfExtractingStub)
{
	const std::string windows = "MZ" + rar_noise(200 << 10, 31);
	const std::string elf = std::string("\x7f" "ELF", 4) + rar_noise(70 << 10, 32);
	const std::string tiny = "MZ" + rar_noise(300, 33);
	const std::string beyond = "MZ" + rar_noise((1 << 20) + 10, 34);
	std::string broken_main = rar4_archive(rar_partly);
	broken_main[7 + 4] ^= 1;
	// A stub whose bytes spell a signature with no archive after it.
	const std::string decoy = windows + std::string("Rar!\x1a\x07\x00", 7) + rar_noise(100, 35);
	const std::string unrecognized = "unrecognized (" + std::string(unrecognized_format) + ")";
	struct Case {
		const char *what;
		std::string file;
		std::string want;
	} cases[] = {
	    {"RAR 4 after a Windows stub", windows + rar4_archive(rar_partly), "encrypted (rar4)"},
	    {"RAR 5 after a Windows stub", windows + rar5_archive(rar_plain), "regular"},
	    {"RAR 5, headers encrypted", windows + rar5_archive(rar_plain, rar_layout(true)), "encrypted (rar5-names)"},
	    {"RAR 4, headers encrypted", elf + rar4_archive(rar_plain, rar_layout(true)), "encrypted (rar4-names)"},
	    {"RAR 4 after an ELF stub", elf + rar4_archive(rar_plain), "regular"},
	    {"RAR 5 within the head", tiny + rar5_archive(rar_partly), "encrypted (rar5)"},
	    {"after a decoy signature", decoy + rar4_archive(rar_partly), "encrypted (rar4)"},
	    {"damaged after its main header", windows + rar4_archive(rar_plain).substr(0, 7 + 13 + 20),
	     "error: damaged RAR archive: a header runs past the end of the file"},
	    {"main header's CRC wrong", windows + broken_main, unrecognized},
	    {"past the first MiB", beyond + rar4_archive(rar_partly), unrecognized},
	    {"after no program", rar_noise(200 << 10, 36) + rar4_archive(rar_partly), unrecognized},
	    {"a program alone", windows, unrecognized},
	};
	for (const Case &c : cases) {
		MemorySource src(c.file);
		EXPECT_EQ(said(classify(src, "setup.exe")), c.want) << c.what;
		// The head, the PDF's tail, then one read of the first MiB for
		// each of the test and the verdict, and the walk's.
		EXPECT_LE(src.reads(), 6) << c.what;
	}
	MemorySource alone(windows);
	EXPECT_EQ(classify(alone, "setup.exe").verdict, Verdict::unrecognized);
	EXPECT_LE(alone.reads(), 3);
	// A refused read of the search is an error in its words, never a
	// verdict on what was not read.
	const std::string file = windows + rar4_archive(rar_partly);
	for (int k = 1; k <= 5; ++k) {
		FailingSource src(file, k);
		const std::string got = said(classify(src, "setup.exe"));
		EXPECT_TRUE(got == "encrypted (rar4)" || got == "error: " + std::string(std::strerror(EIO)))
		    << "read " << k << ": " << got;
	}
}

TEST(Rar, TheWalkStopsAfterItsReadsAndSaysSo)
{
	// Entries of more than a read's block each: every header costs a read.
	std::vector<RarEntry> many;
	for (int k = 0; k < rar_max_reads + 10; ++k)
		many.push_back({"f" + std::to_string(k), std::string(rar_read_block + 1, 'd')});
	for (const int format : {4, 5}) {
		const std::string a = format == 4 ? rar4_archive(many) : rar5_archive(many);
		MemorySource src(a);
		EXPECT_EQ(said(classify(src)), "error: damaged RAR archive: more than 256 reads of its headers; the "
					       "rest is not checked")
		    << format;
		EXPECT_LE(src.reads(), rar_max_reads + 1);
	}
	// Small entries share the blocks they are read in.
	std::vector<RarEntry> small;
	for (int k = 0; k < 2000; ++k)
		small.push_back({"f" + std::to_string(k), std::string(100, 'd'), k == 1999});
	for (const int format : {4, 5}) {
		const std::string a = format == 4 ? rar4_archive(small) : rar5_archive(small);
		MemorySource src(a);
		EXPECT_EQ(classify(src).verdict, Verdict::encrypted) << format;
		EXPECT_LE(src.reads(), static_cast<int>(a.size() / rar_read_block) + 2) << format;
	}
}

} // namespace
