// The checks of 7z archives: the real archives of tests/data/7z, synthetic
// ones with packed, encrypted and damaged headers, the reads each costs, the
// bounds, and what split volumes say.
#include "formats/format_table.h"
#include "formats/sevenz/reader.h"
#include "sevenz_writer.h"
#include "verdict_said.h"

#include <gtest/gtest.h>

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

TEST(SevenZip, AnEndHeaderPastTheHeadCostsAReadOfItsOwn)
{
	const std::string a = seven_archive({{"big.bin", std::string(20000, 'x')}, partly_entries[1]},
					    layout_of(Header::lzma));
	MemorySource src(a);
	EXPECT_EQ(said(classify(src)), "encrypted (7z-aes)");
	EXPECT_GE(src.reads(), 2);
	EXPECT_LE(src.reads(), 3);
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
		EXPECT_EQ(said(check(second, name)), std::string("unrecognized (") + unrecognized_format + ")")
		    << name;
}

} // namespace
