// The checks of 7z and RAR archives: the real 7z archives of tests/data/7z,
// synthetic 7z and RAR archives with packed, encrypted and damaged headers,
// the reads each costs, the bounds, and the names of volumes.
#include "failing_source.h"
#include "formats/format_table.h"
#include "formats/rar/reader.h"
#include "formats/sevenz/reader.h"
#include "platform/error_text.h"
#include "rar_writer.h"
#include "scanner/document_name.h"
#include "sevenz_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Verdict = Classification::Verdict;
using Password = Classification::Password;
using Header = SevenLayout::Header;

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

// What a verdict prints: "regular", "encrypted (KIND)", "unrecognized
// (REASON)" or "error: REASON".
std::string said(const Classification &c)
{
	switch (c.verdict) {
	case Verdict::regular:
		return "regular";
	case Verdict::encrypted:
		return std::string("encrypted (") + c.kind + ")";
	case Verdict::unrecognized:
		return "unrecognized (" + c.reason + ")";
	case Verdict::error:
		break;
	}
	return "error: " + c.reason;
}

Classification check(const std::string &bytes, const std::string &path = "x")
{
	MemorySource src(bytes);
	return classify(src, path);
}

TEST(SevenZipFixtures, EachArchiveGivesTheVerdictItsTableRecords)
{
	const std::string dir = ENCCHECK_DATA "/7z/";
	std::ifstream table(dir + "kinds.tsv");
	std::string line;
	int rows = 0;
	while (std::getline(table, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		const std::string name = line.substr(0, line.find('\t'));
		const std::size_t from = name.size() + 1;
		const std::string expected = line.substr(from, line.find('\t', from) - from);
		const Classification c = check(read_file(dir + name), dir + name);
		SCOPED_TRACE(name);
		// An error's row gives the start of its reason.
		EXPECT_EQ(said(c).substr(0, expected.size()), expected);
		if (c.verdict == Verdict::encrypted) {
			EXPECT_EQ(c.password, Password::required);
		}
		++rows;
	}
	EXPECT_GE(rows, 12);
}

TEST(SevenZipFixtures, ASmallArchiveCostsTheReadOfItsHeadAlone)
{
	for (const char *name : {"aes.7z", "aes-names.7z", "plain.7z"}) {
		const std::string bytes = read_file(std::string(ENCCHECK_DATA "/7z/") + name);
		MemorySource src(bytes);
		EXPECT_NE(classify(src).verdict, Verdict::error) << name;
		EXPECT_EQ(src.reads(), 1) << name;
	}
}

const std::vector<SevenEntry> plain_entries = {{"notes.txt", "Quarterly figures\n"}, {"b.txt", "more\n"}};
const std::vector<SevenEntry> partly_entries = {{"notes.txt", "Quarterly figures\n"},
						{"secret.txt", std::string(32, 'c'), true}};

SevenLayout layout_of(Header h, std::uint32_t dictionary = 1 << 16, std::uint64_t claimed = 0, int nesting = 0)
{
	SevenLayout l;
	l.header = h;
	l.dictionary = dictionary;
	l.claimed_unpacked = claimed;
	l.extra_nesting = nesting;
	return l;
}

TEST(SevenZip, HeadersPlainPackedAndEncryptedTellTheEntriesAndTheNames)
{
	struct Case {
		const char *what;
		std::vector<SevenEntry> entries;
		SevenLayout layout;
		std::string want;
	} cases[] = {
	    {"plain header", plain_entries, layout_of(Header::plain), "regular"},
	    {"LZMA header", plain_entries, layout_of(Header::lzma), "regular"},
	    {"LZMA2 header", plain_entries, layout_of(Header::lzma2), "regular"},
	    {"no entries", {}, layout_of(Header::plain), "regular"},
	    {"an encrypted entry, plain header", partly_entries, layout_of(Header::plain), "encrypted (7z-aes)"},
	    {"an encrypted entry, LZMA header", partly_entries, layout_of(Header::lzma), "encrypted (7z-aes)"},
	    {"an encrypted entry, LZMA2 header", partly_entries, layout_of(Header::lzma2), "encrypted (7z-aes)"},
	    {"encrypted header", plain_entries, layout_of(Header::aes), "encrypted (7z-aes-names)"},
	    // A dictionary of 4 GiB is legal: it is cut to the header's size.
	    {"4 GiB dictionary", plain_entries, layout_of(Header::lzma, 0xFFFFFFFF), "regular"},
	    {"huge dictionary and size", plain_entries, layout_of(Header::lzma2, 0xFFFFFFFF, 32u << 20),
	     "error: damaged 7z archive: its header's LZMA dictionary of 32 MiB is over the 16 MiB limit"},
	    {"huge unpacked size", plain_entries, layout_of(Header::lzma, 1 << 16, std::uint64_t{2} << 30),
	     "error: damaged 7z archive: its packed header claims 2147483648 bytes, over the 64 MiB limit"},
	    {"unpacked size past the data", plain_entries, layout_of(Header::lzma, 1 << 16, 1000),
	     "error: damaged 7z archive: its packed header ends early"},
	    {"encoded header in an encoded header", plain_entries, layout_of(Header::lzma, 1 << 16, 0, 1),
	     "error: damaged 7z archive: its encoded header holds another encoded header"},
	};
	for (const Case &c : cases) {
		const Classification got = check(seven_archive(c.entries, c.layout));
		EXPECT_EQ(said(got), c.want) << c.what;
		if (got.verdict == Verdict::encrypted) {
			EXPECT_EQ(got.password, Password::required) << c.what;
		}
	}
}

// Offsets in a synthetic 7z archive: the signature header's fields.
constexpr std::size_t start_crc_at = 8, next_offset_at = 12, next_size_at = 20, next_crc_at = 28;

// Sets the signature header's CRC right after a change to its fields.
void reseal(std::string &a)
{
	write_le32(a, start_crc_at, seven_crc32(a.substr(12, 20)));
}

TEST(SevenZip, DamageIsAnErrorWithItsReason)
{
	const std::string good = seven_archive(partly_entries, layout_of(Header::lzma));
	const std::uint64_t header_size = read_le32(good, next_size_at);
	struct Case {
		const char *what;
		std::function<void(std::string &)> change;
		std::string reason;
	} cases[] = {
	    {"cut short", [](std::string &a) { a.pop_back(); }, "its end header lies past the end of the file"},
	    {"signature header's CRC", [](std::string &a) { a[start_crc_at] ^= 1; },
	     "signature header's CRC does not match"},
	    {"end header's CRC",
	     [](std::string &a) {
		     a[next_crc_at] ^= 1;
		     reseal(a);
	     },
	     "its end header's CRC does not match"},
	    {"version", [](std::string &a) { a[6] = 1; }, "unknown version 1.4"},
	    {"offset past the file",
	     [](std::string &a) {
		     write_le64(a, next_offset_at, std::uint64_t{1} << 40);
		     reseal(a);
	     },
	     "its end header lies past the end of the file"},
	    {"size past the file",
	     [&](std::string &a) {
		     write_le64(a, next_size_at, header_size + 1);
		     reseal(a);
	     },
	     "its end header lies past the end of the file"},
	    {"packed header data",
	     [&](std::string &a) {
		     // The packed header lies just before the end header.
		     const std::size_t end_header = a.size() - static_cast<std::size_t>(header_size);
		     for (std::size_t k = end_header - 12; k < end_header; ++k)
			     a[k] = '\xFF';
	     },
	     "its packed header"},
	};
	for (const Case &c : cases) {
		std::string a = good;
		c.change(a);
		const Classification got = check(a);
		EXPECT_EQ(got.verdict, Verdict::error) << c.what;
		EXPECT_NE(got.reason.find("damaged 7z archive: " + c.reason), std::string::npos)
		    << c.what << ": " << got.reason;
	}
}

TEST(SevenZip, AnyCutOrFlippedByteOfAnEncryptedArchiveIsNeverRegular)
{
	// The entries' data, which are not read, lie after the signature header.
	const std::size_t data_end = 32 + partly_entries[0].data.size() + partly_entries[1].data.size();
	for (const Header h : {Header::plain, Header::lzma, Header::lzma2}) {
		const std::string good = seven_archive(partly_entries, layout_of(h));
		// Bytes 0 to 5 changed make another file altogether.
		for (std::size_t at = 6; at < good.size(); ++at) {
			EXPECT_NE(check(good.substr(0, at)).verdict, Verdict::regular) << "cut at " << at;
			if (at >= 32 && at < data_end)
				continue;
			std::string flipped = good;
			flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
			EXPECT_NE(check(flipped).verdict, Verdict::regular) << "flipped at " << at;
		}
	}
}

TEST(SevenZip, AFailedReadIsThatReadsError)
{
	// Entries past the head, so that the end header needs a read of its own.
	const std::string a = seven_archive({{"big.bin", std::string(20000, 'x')}, partly_entries[1]},
					    layout_of(Header::lzma));
	FailingSource src(a, 2);
	const Classification c = classify(src);
	EXPECT_EQ(c.verdict, Verdict::error);
	EXPECT_EQ(c.reason, error_text(EIO));
	MemorySource ok(a);
	EXPECT_EQ(said(classify(ok)), "encrypted (7z-aes)");
	EXPECT_LE(ok.reads(), 3);
}

TEST(SevenZip, LongHeadersAreReadInBlocksAndDecodedInChunks)
{
	// Many empty entries and one encrypted last: a plain header of more
	// than a block, and a packed one that decodes to many chunks.
	std::vector<SevenEntry> many;
	for (int k = 0; k < 30000; ++k)
		many.push_back({"entry-" + std::to_string(k), k == 29999 ? "locked!" : "x", k == 29999});
	for (const Header h : {Header::plain, Header::lzma, Header::lzma2}) {
		const std::string a = seven_archive(many, layout_of(h, 1 << 20));
		MemorySource src(a);
		EXPECT_EQ(said(classify(src)), "encrypted (7z-aes)") << static_cast<int>(h);
		// The head, then the end header (and the packed one) by blocks.
		EXPECT_LE(src.reads(), 3 + static_cast<int>(a.size() / sevenz_read_block)) << static_cast<int>(h);
		// A byte changed near the end of the header, past what tells the
		// folders, is still found by the header's CRC.
		if (h == Header::plain) {
			EXPECT_GT(read_le32(a, next_size_at), sevenz_read_block);
			std::string late = a;
			late[late.size() - 3] ^= 1;
			EXPECT_EQ(said(check(late)), "error: damaged 7z archive: its end header's CRC does not match");
		}
	}
}

TEST(SevenZipVolumes, FirstAndLaterVolumesSayWhatTheyAre)
{
	const std::string a = seven_archive(partly_entries, layout_of(Header::lzma));
	const std::string first = a.substr(0, 60), second = a.substr(60);
	EXPECT_EQ(said(check(first, "dir/set.7z.001")),
		  "error: split 7z archive: its end header is in its last volume, which is not read");
	EXPECT_EQ(said(check(second, "dir/set.7z.002")),
		  "error: volume 2 of a split 7z archive: a volume alone cannot be checked");
	// Any other name cut short is plain damage, and a whole archive named
	// as a first volume is judged as it is.
	EXPECT_EQ(said(check(first, "set.7z")), "error: damaged 7z archive: its end header lies past the end of "
						 "the file");
	EXPECT_EQ(said(check(a, "set.7z.001")), "encrypted (7z-aes)");
	// A first volume whose signature header is damaged says so.
	std::string bad = first;
	bad[start_crc_at] ^= 1;
	EXPECT_EQ(said(check(bad, "set.7z.001")), "error: damaged 7z archive: signature header's CRC does not match");
	// A later volume by its bytes alone is no archive, nor is a file of a
	// volume's name without a signature.
	for (const char *name : {"set.7z", "set.7z.001", "set.r00", "set.s01"})
		EXPECT_EQ(said(check(second, name)), "unrecognized (not a ZIP, compound file, PDF, 7z or RAR archive)")
		    << name;
}

TEST(ArchiveNames, VolumesAndExtensionsThatAWalkChecks)
{
	struct Case {
		const char *name;
		unsigned sevenz_volume;
		bool rar_old_volume;
		bool walked;
	} cases[] = {
	    {"a.7z", 0, false, true},	     {"a.RAR", 0, false, true},	      {"a.part1.rar", 0, false, true},
	    {"a.7z.001", 1, false, true},    {"dir/a.7Z.0042", 42, false, true}, {"a.r00", 0, true, true},
	    {"a.S12", 0, true, true},	     {"a.001", 0, false, false},	      {"a.7z.00x", 0, false, false},
	    {"a.7z.01", 0, false, false},    {"a.r0", 0, false, false},	      {"a.rx0", 0, false, false},
	    {"x7z.001", 0, false, false},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(sevenz_volume_number(c.name), c.sevenz_volume) << c.name;
		EXPECT_EQ(is_rar_old_volume_name(c.name), c.rar_old_volume) << c.name;
		EXPECT_EQ(is_document_name(c.name), c.walked) << c.name;
	}
}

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
		// The reader says it stopped at its bound, not that it found damage.
		MemorySource again(a);
		unsigned char head[64];
		const auto n = static_cast<std::size_t>(again.read(0, head, sizeof head));
		Status fail;
		read_rar(again, head, n, &fail);
		EXPECT_TRUE(fail.is_bound()) << format << ": " << fail.text();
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

TEST(Rar, AFailedReadIsThatReadsError)
{
	// Larger than classify reads whole, so that a second read follows.
	const std::string a = rar4_archive({{"big.bin", std::string(20000, 'x')}, {"s.txt", "k\n", true}});
	ASSERT_GT(a.size(), classify_whole_bytes);
	FailingSource src(a, 2);
	EXPECT_EQ(said(classify(src)), "error: " + error_text(EIO));
}

} // namespace
