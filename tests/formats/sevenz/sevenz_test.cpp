// The checks of 7z archives: the real archives of tests/data/7z, synthetic
// ones with packed, encrypted and damaged headers, the reads each costs, the
// bounds, and what split volumes say.
#include "formats/format_table.h"
#include "formats/sevenz/members.h"
#include "formats/sevenz/reader.h"
#include "inside/inside.h"
#include "sevenz_writer.h"
#include "verdict_said.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Whether `run` returns true in a child process whose address space may
// grow at most `bytes` past what it has: a larger allocation fails there.
bool within_memory(const std::function<bool()> &run, std::uint64_t bytes)
{
	const pid_t pid = fork();
	if (pid == 0) {
		std::uint64_t now = 0;
		std::ifstream status("/proc/self/status");
		for (std::string line; std::getline(status, line);)
			if (line.starts_with("VmSize:"))
				now = std::stoull(line.substr(7)) * 1024;
		const rlimit limit{now + bytes, now + bytes};
		setrlimit(RLIMIT_AS, &limit);
		try {
			_exit(run() ? 0 : 1);
		} catch (...) {
			_exit(2);
		}
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The sanitizers reserve an address space of their own that no limit fits.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool limits_apply = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool limits_apply = false;
#else
constexpr bool limits_apply = true;
#endif
#else
constexpr bool limits_apply = true;
#endif

// What one check may hold past the file's bytes: 16 MiB of parsed header, a
// decoder's 16 MiB dictionary, its blocks and buffers.
constexpr std::uint64_t check_memory = std::uint64_t{48} << 20;

std::string number(std::uint64_t v)
{
	std::string s;
	append_seven_number(s, v);
	return s;
}

// A plain end header whose main streams are `n` one-coder Copy folders of
// one byte each over `packed` packed streams of a byte each.
std::string many_folders(std::uint64_t n, std::uint64_t packed)
{
	std::string h = "\x01\x04\x06" + number(0) + number(packed) + "\x09";
	h.append(static_cast<std::size_t>(packed), '\x01');
	h += std::string("\x00\x07\x0B", 3) + number(n) + '\0';
	for (std::uint64_t k = 0; k < n; ++k)
		h += seven_folder(seven_copy_id, "");
	h += '\x0C';
	h.append(static_cast<std::size_t>(n), '\x01');
	h += std::string("\x00\x00\x00", 3);
	return h;
}

// A header of 12 bytes that states 2^26 - 1 packed streams and gives three.
std::string claims_streams()
{
	return std::string("\x01\x04\x06\x00", 4) + number((std::uint64_t{1} << 26) - 1) + "\x09\x01\x01\x01";
}

TEST(SevenZipClaims, WhatTheHeaderClaimsIsCheckedAgainstItsBytesAndTheFile)
{
	const std::string lzma2_props = "\x10";
	struct Case {
		const char *what;
		std::string file;
		std::string want;
	} cases[] = {
	    // 12 bytes, packed with LZMA2 under a claim of 64 MiB, that state
	    // 2^26 - 1 packed streams.
	    {"packed streams claimed", seven_with_header("", claims_streams(),
						       layout_of(Header::lzma2, 4096, std::uint64_t{64} << 20)),
	     "error: damaged 7z archive: "},
	    // One folder whose packed stream claims 1,000,000 bytes; the file
	    // holds 16.
	    {"a packed stream past the file",
	     seven_with_header(std::string(16, 'p'),
			       "\x01\x04" + seven_streams(0, {1000000}, {seven_folder(seven_lzma2_id, lzma2_props)},
							  {64}) +
				   "\x05\x01\x11\x05" + std::string("\x00p\x00\x00\x00", 5) + std::string(2, '\0'),
			       layout_of(Header::plain)),
	     "error: damaged 7z archive: its packed streams lie past the end of the file"},
	    // Folders that need more packed streams than there are.
	    {"folders over one packed stream",
	     seven_with_header("x", many_folders(3, 1), layout_of(Header::lzma)),
	     "error: damaged 7z archive: its packed streams lie past the end of the file"},
	    // The same within the file is regular.
	    {"folders each over its packed stream",
	     seven_with_header("xyz", many_folders(3, 3), layout_of(Header::lzma)),
	     "regular"},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(said(check(c.file)).substr(0, c.want.size()), c.want) << c.what;
		// And the listing of the look inside finds the same damage, or none.
		MemorySource src(c.file);
		const Status listed = sevenz_members(src)->for_each([](const ArchiveMember &) { return true; });
		EXPECT_EQ(listed.ok(), c.want == "regular") << c.what << ": " << listed.text();
	}
}

TEST(SevenZipClaims, OneCheckHoldsBoundedMemoryWhateverTheHeaderClaims)
{
	if (!limits_apply)
		GTEST_SKIP() << "address space limits do not apply under a sanitizer";
	struct Case {
		const char *what;
		std::string file;
		bool with_inside;
	} cases[] = {
	    {"2^26 - 1 packed streams claimed",
	     seven_with_header("", claims_streams(),
			       layout_of(Header::lzma2, 4096, std::uint64_t{64} << 20)),
	     false},
	    // 2,000,000 folders over one packed stream of a byte.
	    {"two million folders", seven_with_header("x", many_folders(2000000, 1), layout_of(Header::plain)), false},
	    // 2,000,000 folders, each over a packed stream of its own.
	    {"two million folders in the file",
	     seven_with_header(std::string(2000000, 'x'), many_folders(2000000, 2000000), layout_of(Header::plain)),
	     true},
	};
	for (const Case &c : cases) {
		EXPECT_TRUE(within_memory(
		    [&] {
			    const Classification got = check(c.file);
			    if (c.with_inside) {
				    MemorySource src(c.file);
				    Status failed;
				    InsideOptions o;
				    o.wanted = [](std::string_view) { return true; };
				    look_inside(src, "a.7z", o, &failed);
			    }
			    return got.verdict == Verdict::error || got.verdict == Verdict::regular;
		    },
		    check_memory))
		    << c.what;
	}
}

// A 7z archive of the entries `first`, then `n` empty files named "e", its
// header packed with LZMA.
std::string empty_files(std::size_t n, const std::vector<SevenEntry> &first = {})
{
	std::vector<SevenEntry> entries = first;
	entries.resize(first.size() + n, SevenEntry{"e", ""});
	SevenLayout l = layout_of(Header::lzma, 1 << 20);
	l.empty_files = true;
	return seven_archive(entries, l);
}

TEST(SevenZipListing, AListingOfAMillionFilesIsCutPastWhatTheLookInsideLists)
{
	const std::string one = empty_files(999999, {{"a.doc", "just words"}});
	// Four such archives nested, each the first member of the next.
	std::string nested = one;
	for (int k = 0; k < 3; ++k)
		nested = empty_files(999999, {{"n.7z", nested}});
	InsideOptions o;
	o.wanted = [](std::string_view name) { return name != "e"; };
	const auto lines = [&](const std::string &file) {
		MemorySource src(file);
		Status failed;
		std::vector<std::string> got;
		for (const MemberCheck &m : look_inside(src, "a.7z", o, &failed)) {
			std::string line;
			for (const std::string &n : m.names)
				line += n + "/";
			got.push_back(line + " " + said(m.classification));
		}
		if (!failed.ok())
			got.push_back("failed: " + failed.text());
		return got;
	};
	EXPECT_EQ(said(check(one)), "regular");
	const std::string past = "e/ error: not checked: the archive lists more than 100000 members";
	EXPECT_EQ(lines(one), (std::vector<std::string>{"a.doc/ unrecognized (" + std::string(unrecognized_format) + ")",
							  past}));
	// Each level's listing cut, the innermost walked within its own.
	EXPECT_EQ(lines(nested), (std::vector<std::string>{
				     "n.7z/ regular", "n.7z/n.7z/ regular", "n.7z/n.7z/n.7z/ regular",
				     "n.7z/n.7z/n.7z/a.doc/ unrecognized (" + std::string(unrecognized_format) + ")",
				     "n.7z/n.7z/n.7z/" + past, "n.7z/n.7z/" + past, "n.7z/" + past, past}));
	if (!limits_apply)
		return;
	// A level's listing is a few MiB, four of them at most held at once.
	EXPECT_TRUE(within_memory([&] { return lines(one).size() == 2; }, std::uint64_t{24} << 20));
	EXPECT_TRUE(within_memory([&] { return lines(nested).size() == 8; }, std::uint64_t{64} << 20));
}

// A 7z archive after a self-extracting program (7-Zip's `7z a -sfx`, whose
// p7zip stub is an ELF program of about 490 KB: its output was read alike
// by hand) is read from its signature header, which its start header's CRC
// confirms; anything else stays none of the formats.
TEST(SevenZip, AnArchiveAfterASelfExtractingStub)
{
	std::string noise(200u << 10, '\0');
	std::uint32_t x = 7;
	for (char &ch : noise) {
		x = x * 1103515245u + 12345u;
		ch = static_cast<char>(x >> 24);
	}
	const std::string windows = "MZ" + noise;
	const std::string elf = std::string("\x7f" "ELF", 4) + noise;
	const std::string plain = seven_archive({{"a.txt", "abc"}});
	const std::string locked = seven_archive({{"a.txt", "abc", true}});
	std::string broken = locked;
	broken[8] ^= 1;
	const std::string unrecognized = "unrecognized (" + std::string(unrecognized_format) + ")";
	const struct {
		const char *what;
		std::string file;
		std::string want;
	} cases[] = {
	    {"encrypted, after an ELF stub", elf + locked, "encrypted (7z-aes)"},
	    {"plain, after a Windows stub", windows + plain, "regular"},
	    {"start header's CRC wrong", windows + broken, unrecognized},
	    {"after no program", noise + locked, unrecognized},
	    {"past the first MiB", windows + std::string(1u << 20, 'p') + locked, unrecognized},
	    {"a program alone", windows, unrecognized},
	};
	for (const auto &k : cases) {
		MemorySource src(k.file);
		EXPECT_EQ(said(classify(src, "setup.exe")), k.want) << k.what;
		// The head, the tail, one read of the first MiB shared by the
		// searches, and the archive's own.
		EXPECT_LE(src.reads(), 6) << k.what;
	}
}

} // namespace
