// The compound-file reader: streams read back through FAT, mini FAT and
// DIFAT, directory lookups, the reads it makes, and every kind of damage
// ending in its reason.
#include "formats/cfb/reader.h"
#include "formats/core/failure_text.h"

#include "cfb_writer.h"
#include "little_endian_writer.h"
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace {

// A reader over a copy of `file` with its head read as the structural
// check reads it.
struct Opened {
	explicit Opened(std::string file)
	    : bytes(std::move(file)), src(bytes), head(classify_head_bytes), cfb(src, head.data(), fill())
	{
	}
	std::size_t fill()
	{
		return static_cast<std::size_t>(src.read(0, head.data(), std::min<std::size_t>(head.size(), src.size())));
	}

	std::string bytes;
	MemorySource src;
	std::vector<unsigned char> head;
	CfbReader cfb;
};

// The entry at `path`, names joined by '/', from the root of an opened
// reader; nullopt when missing or when the reader failed.
std::optional<CfbEntry> lookup(CfbReader &cfb, const std::string &path)
{
	CfbEntry at = cfb.root();
	std::size_t from = 0;
	while (from <= path.size()) {
		const std::size_t slash = std::min(path.find('/', from), path.size());
		std::vector<CfbEntry> kids;
		if (!cfb.children(at, kids))
			return std::nullopt;
		const std::string name = path.substr(from, slash - from);
		auto it = std::find_if(kids.begin(), kids.end(), [&](const CfbEntry &e) { return e.named(name); });
		if (it == kids.end())
			return std::nullopt;
		at = *it;
		from = slash + 1;
	}
	return at;
}

// Follows the bytes that the read of a stream gives when the end of the
// file cut it off.
const std::string cut_mark = " [cut off]";

// The first `n` bytes of the stream at `path` in `file`, then cut_mark when
// the file's end cut them off, or "error: " and the reader's reason.
std::string read(const std::string &file, const std::string &path, std::size_t n = cfb_max_read)
{
	Opened o(file);
	if (!o.cfb.open())
		return "error: " + o.cfb.failure().text();
	const std::optional<CfbEntry> e = lookup(o.cfb, path);
	if (!e)
		return "error: " + (o.cfb.failure().ok() ? "no " + path : o.cfb.failure().text());
	std::string out(n, '\0');
	const long long got = o.cfb.read_stream(*e, reinterpret_cast<unsigned char *>(out.data()), n);
	if (got < 0)
		return "error: " + o.cfb.failure().text();
	out.resize(static_cast<std::size_t>(got));
	return o.cfb.cut() ? out + cut_mark : out;
}

// `prefix` and the digits of `n`, such as "s100".
std::string named(const char *prefix, std::size_t n)
{
	std::string s = prefix;
	s += std::to_string(n);
	return s;
}

// `n` bytes that differ from stream to stream and sector to sector.
std::string pattern(std::size_t n, std::size_t seed)
{
	std::string s(n, '\0');
	for (std::size_t k = 0; k < n; ++k)
		s[k] = static_cast<char>((k * 7 + seed * 31 + k / 64) % 251);
	return s;
}

struct Placement {
	int version;
	unsigned scatter;
};

class StreamPlacement : public testing::TestWithParam<Placement> {};

// Streams of every size around the mini-sector, sector and mini-stream edges
// read back byte for byte, at the root and in a storage, in order or
// scattered.
TEST_P(StreamPlacement, StreamsReadBack)
{
	const std::size_t sizes[] = {0, 1, 63, 64, 65, 200, 4095, 4096, 4097, 10000, 70000};
	CfbWriter w(GetParam().version);
	w.scatter = GetParam().scatter;
	const std::uint32_t sub = w.storage("Sub");
	std::size_t seed = 0;
	for (std::size_t n : sizes) {
		w.stream(named("s", n), pattern(n, ++seed));
		w.stream(named("i", n), pattern(n, ++seed), sub);
	}
	const std::string f = w.build();
	seed = 0;
	for (std::size_t n : sizes) {
		const std::size_t want = std::min(n, cfb_max_read);
		EXPECT_EQ(read(f, named("s", n)), pattern(n, ++seed).substr(0, want)) << n;
		EXPECT_EQ(read(f, named("Sub/i", n)), pattern(n, ++seed).substr(0, want)) << n;
	}
	EXPECT_EQ(read(f, "s4097", 10), pattern(4097, 17).substr(0, 10));
}

INSTANTIATE_TEST_SUITE_P(Versions, StreamPlacement,
			 testing::Values(Placement{3, 0}, Placement{3, 5}, Placement{4, 0}, Placement{4, 9}));

// Names match regardless of letter case but by exact length and other code
// units, and find_entry tells storages from streams.
TEST(CfbReader, NamesCompareWithoutCase)
{
	CfbWriter w;
	w.stream("Workbook", "x");
	w.storage("\x06" "DataSpaces");
	Opened o(w.build());
	ASSERT_TRUE(o.cfb.open());
	std::vector<CfbEntry> kids;
	ASSERT_TRUE(o.cfb.children(o.cfb.root(), kids));
	ASSERT_EQ(kids.size(), 2u);
	EXPECT_NE(find_entry(kids, "WORKBOOK", CfbEntry::stream), nullptr);
	EXPECT_NE(find_entry(kids, "workbook", CfbEntry::stream), nullptr);
	EXPECT_EQ(find_entry(kids, "Workboo", CfbEntry::stream), nullptr);
	EXPECT_EQ(find_entry(kids, "Workbook", CfbEntry::storage), nullptr);
	EXPECT_NE(find_entry(kids, "\x06" "dataspaces", CfbEntry::storage), nullptr);
	EXPECT_EQ(find_entry(kids, "\x05" "DataSpaces", CfbEntry::storage), nullptr);
}

// A directory of many sectors, scattered, gives every child of the root.
TEST(CfbReader, ListsADirectoryOfManySectors)
{
	CfbWriter w;
	w.scatter = 3;
	for (std::size_t k = 0; k < 300; ++k)
		w.stream(named("n", k), std::string(k, 'a'));
	const std::string f = w.build();
	Opened o(f);
	ASSERT_TRUE(o.cfb.open());
	std::vector<CfbEntry> kids;
	ASSERT_TRUE(o.cfb.children(o.cfb.root(), kids));
	EXPECT_EQ(kids.size(), 300u);
	for (std::size_t k = 0; k < 300; k += 37)
		EXPECT_NE(find_entry(kids, named("n", k), CfbEntry::stream), nullptr) << k;
	EXPECT_EQ(read(f, "n299"), std::string(299, 'a'));
}

// Sectors in the head cost no read, sectors in a row come in one read, and
// a scattered stream costs one read per run.
TEST(CfbReader, ReadsOnlyWhatItNeeds)
{
	{
		CfbWriter w(3);
		w.stream("a", "hello");
		Opened o(w.build());
		ASSERT_TRUE(o.cfb.open());
		EXPECT_EQ(lookup(o.cfb, "a")->size, 5u);
		EXPECT_EQ(o.cfb.reads(), 0) << "a small version 3 file lies within the head";
	}
	CfbWriter w(4);
	w.stream("big", pattern(60000, 1));
	Opened o(w.build());
	ASSERT_TRUE(o.cfb.open());
	const CfbEntry big = *lookup(o.cfb, "big");
	const int before = o.cfb.reads();
	std::vector<unsigned char> buf(cfb_max_read);
	ASSERT_EQ(o.cfb.read_stream(big, buf.data(), buf.size()), 60000);
	EXPECT_EQ(before, 2) << "open() reads the directory and, to find its end, the FAT sector";
	EXPECT_EQ(o.cfb.reads() - before, 1) << "then the stream in one read";

	w.scatter = 4;
	Opened s(w.build());
	ASSERT_TRUE(s.cfb.open());
	const CfbEntry sbig = *lookup(s.cfb, "big");
	const int sbefore = s.cfb.reads();
	ASSERT_EQ(s.cfb.read_stream(sbig, buf.data(), buf.size()), 60000);
	EXPECT_GT(s.cfb.reads() - sbefore, 2);
	EXPECT_LE(s.cfb.reads() - sbefore, 16);
}

// A source over memory that keeps the range of every read.
class RecordingSource final : public ByteSource {
public:
	explicit RecordingSource(const std::string &bytes) : inner_(bytes) {}
	std::uint64_t size() const override { return inner_.size(); }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		ranges.emplace_back(offset, offset + n);
		return inner_.read(offset, buf, n);
	}
	std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;

private:
	MemorySource inner_;
};

// However the directory, the mini stream and the streams are scattered, and
// in whatever order the streams are read, the reader takes no byte from its
// source twice, and it reads only sectors that the lookups and streams need.
TEST(CfbReader, ReadsNoSectorTwice)
{
	for (const unsigned scatter : {1u, 2u, 3u, 7u}) {
		SCOPED_TRACE(scatter);
		CfbWriter w(3);
		w.scatter = scatter;
		const std::uint32_t sub = w.storage("Sub");
		for (std::size_t k = 0; k < 24; ++k)
			w.stream(named("m", k), pattern(100 + 37 * k, k), k % 3 == 0 ? sub : 0);
		w.stream("Big", pattern(9000, 99));
		CfbLayout layout;
		const std::string f = w.build(&layout);
		RecordingSource src(f);
		std::vector<unsigned char> head(classify_head_bytes);
		ASSERT_EQ(src.read(0, head.data(), head.size()), static_cast<long long>(head.size()));
		CfbReader cfb(src, head.data(), head.size());
		ASSERT_TRUE(cfb.open());
		std::vector<unsigned char> buf(cfb_max_read);
		for (int round = 0; round < 2; ++round)
			for (const char *path : {"m23", "Sub/m0", "m1", "Big", "Sub/m21", "m5", "Sub/m9", "m2"}) {
				const std::optional<CfbEntry> e = lookup(cfb, path);
				ASSERT_TRUE(e) << path << ": " << cfb.failure().text();
				ASSERT_GE(cfb.read_stream(*e, buf.data(), 4096), 0) << path;
			}
		auto ranges = src.ranges;
		std::sort(ranges.begin(), ranges.end());
		for (std::size_t k = 1; k < ranges.size(); ++k)
			EXPECT_LE(ranges[k - 1].second, ranges[k].first) << "bytes read twice at " << ranges[k].first;
		// Every read past the head starts at a sector of the FAT, the
		// directory, the mini FAT, the mini stream or the big stream.
		std::vector<std::uint32_t> needed = layout.fat;
		for (const auto *part : {&layout.directory, &layout.mini_fat, &layout.mini_stream, &layout.chains.back()})
			needed.insert(needed.end(), part->begin(), part->end());
		for (std::size_t k = 1; k < src.ranges.size(); ++k) {
			const std::uint64_t sector = src.ranges[k].first / 512 - 1;
			EXPECT_NE(std::find(needed.begin(), needed.end(), sector), needed.end()) << sector;
		}
	}
}

// A base file to damage: a big stream, a small one, one in a storage, and
// enough small ones that the directory and the mini stream span sectors.
struct Base {
	Base()
	{
		CfbWriter w(3);
		big = w.stream("Big", pattern(10000, 1));
		small = w.stream("Small", pattern(300, 2));
		const std::uint32_t sub = w.storage("Sub");
		inner = w.stream("Inner", pattern(100, 3), sub);
		for (std::size_t k = 0; k < 40; ++k)
			last = w.stream(named("f", k), pattern(60, k));
		file = w.build(&layout);
	}
	std::string file;
	CfbLayout layout;
	std::uint32_t big, small, inner, last;
};

const Base &base()
{
	static const Base b;
	return b;
}

struct Damage {
	const char *name;
	std::function<void(std::string &, const Base &)> change;
	const char *path;
	std::string expected;
};

class Damaged : public testing::TestWithParam<Damage> {};

// Each damage to the base file gives its own reason, or, where the reader
// tolerates it, the stream's bytes.
TEST_P(Damaged, GivesItsReason)
{
	std::string f = base().file;
	GetParam().change(f, base());
	EXPECT_EQ(read(f, GetParam().path), GetParam().expected);
}

using L = const Base &;

// The lowest ID of the subtree below `id` in the base file, by its links.
std::uint32_t lowest_below(std::uint32_t id)
{
	if (id == CfbWriter::no_stream)
		return id;
	const std::uint64_t e = base().layout.dir_entry(id);
	return std::min({id, lowest_below(read_le32(base().file, e + 68)), lowest_below(read_le32(base().file, e + 72))});
}

// The error of the base file once the link at `field` of entry `from` no
// longer leads where it did: the lowest entry it cut off is outside the tree.
std::string cut_off(std::uint32_t from, std::size_t field)
{
	const std::uint32_t lost = lowest_below(read_le32(base().file, base().layout.dir_entry(from) + field));
	return "error: damaged compound file: directory entry " + std::to_string(lost) + " outside the tree";
}

std::uint32_t top_entry()
{
	return read_le32(base().file, base().layout.dir_entry(0) + 76);
}
constexpr std::uint32_t eoc = CfbWriter::end_of_chain;
const std::string small_bytes = pattern(300, 2);

INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    testing::Values(
	Damage{"ShortHeader", [](std::string &f, L) { f.resize(300); }, "Small",
	       "error: truncated compound file"},
	Damage{"CutBeforeDirectory", [](std::string &f, L b) { f.resize(b.layout.offset(b.layout.directory[0])); },
	       "Small", "error: truncated compound file"},
	// A link to a sector that the FAT describes and the file does not hold
	// ends the stream there, as in a file cut short.
	Damage{"ChainPastTheEnd",
	       [](std::string &f, L b) { write_le32(f, b.layout.fat_entry(b.layout.chains[b.big][4]), 100); }, "Big",
	       pattern(10000, 1).substr(0, 5 * 512) + cut_mark},
	Damage{"SectorSize", [](std::string &f, L) { write_le16(f, 30, 10); }, "Small",
	       "error: damaged compound file: unknown sector size"},
	Damage{"DirectoryLeavesFile", [](std::string &f, L) { write_le32(f, 48, 0x00800000); }, "Small",
	       "error: damaged compound file: directory chain leaves the file"},
	Damage{"DirectoryEndsAtOnce", [](std::string &f, L) { write_le32(f, 48, eoc); }, "Small",
	       "error: damaged compound file: directory chain ends early"},
	Damage{"DirectoryChainLoops",
	       [](std::string &f, L b) { write_le32(f, b.layout.fat_entry(b.layout.directory[2]), b.layout.directory[0]); },
	       "Small", "error: damaged compound file: directory chain loops"},
	// A link back to an entry met before ends its branch; what it cut off
	// is outside the tree.
	Damage{"DirectoryTreeLoops",
	       [](std::string &f, L b) {
		       const auto top = static_cast<unsigned char>(f[b.layout.dir_entry(0) + 76]);
		       write_le32(f, b.layout.dir_entry(top) + 72, top);
	       },
	       "Small", cut_off(top_entry(), 72)},
	Damage{"TreeNamesTheRoot", [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(b.last) + 68, 0); },
	       "Small", cut_off(base().last, 68)},
	Damage{"LeafLinksBackToTheTop",
	       [](std::string &f, L b) {
		       const auto top = static_cast<unsigned char>(f[b.layout.dir_entry(0) + 76]);
		       write_le32(f, b.layout.dir_entry(b.last) + 72, top);
	       },
	       "f39", pattern(60, 39)},
	// An entry that two storages' trees link to is the nearer one's.
	Damage{"EntryOfTwoStoragesInTheRoot",
	       [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(b.inner) + 68, b.small); }, "Small",
	       small_bytes},
	Damage{"EntryOfTwoStoragesNotInTheStorage",
	       [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(b.inner) + 68, b.small); }, "Sub/Small",
	       "error: no Sub/Small"},
	// A reached entry that the end of the file cuts off is lost, not free.
	Damage{"CutInAReachedEntry", [](std::string &f, L b) { f.resize(b.layout.dir_entry(b.last) + 64); }, "Small",
	       "error: truncated compound file"},
	Damage{"RootLosesItsTree", [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(0) + 76, 0xFFFFFFFF); },
	       "Small", "error: damaged compound file: directory entry 1 outside the tree"},
	Damage{"ReachedEntryOfInvalidType", [](std::string &f, L b) { f[b.layout.dir_entry(b.small) + 66] = 3; },
	       "Big", "error: damaged compound file: directory entry 2 of invalid type 3"},
	// A free entry that the tree reaches is no entry, as olefile and
	// msoffcrypto-tool read it; what only its links reach is outside the tree.
	Damage{"ReachedFreeEntry", [](std::string &f, L b) { f[b.layout.dir_entry(b.small) + 66] = 0; }, "Big",
	       pattern(10000, 1)},
	Damage{"ReachedFreeEntryIsNoEntry", [](std::string &f, L b) { f[b.layout.dir_entry(b.small) + 66] = 0; },
	       "Small", "error: no Small"},
	Damage{"FreeEntryCutsOffItsBranch",
	       [](std::string &f, L b) {
		       const auto top = static_cast<unsigned char>(f[b.layout.dir_entry(0) + 76]);
		       f[b.layout.dir_entry(top) + 66] = 0;
	       },
	       "Big", "error: damaged compound file: directory entry 1 outside the tree"},
	Damage{"SecondRootInTheTree", [](std::string &f, L b) { f[b.layout.dir_entry(b.inner) + 66] = 5; }, "Big",
	       "error: damaged compound file: directory entry 4 of invalid type 5"},
	Damage{"NoRootEntry", [](std::string &f, L b) { f[b.layout.dir_entry(0) + 66] = 1; }, "Small",
	       "error: damaged compound file: no root entry"},
	Damage{"FatLoop",
	       [](std::string &f, L b) {
		       const auto &c = b.layout.chains[b.big];
		       write_le32(f, b.layout.fat_entry(c[3]), c[1]);
	       },
	       "Big", "error: damaged compound file: FAT chain loops"},
	Damage{"FatEndsEarly",
	       [](std::string &f, L b) { write_le32(f, b.layout.fat_entry(b.layout.chains[b.big][3]), eoc); }, "Big",
	       "error: damaged compound file: FAT chain ends early"},
	Damage{"FatLeavesFile",
	       [](std::string &f, L b) { write_le32(f, b.layout.fat_entry(b.layout.chains[b.big][0]), 0x00100000); },
	       "Big", "error: damaged compound file: FAT chain leaves the file"},
	Damage{"FatFreeSector",
	       [](std::string &f, L b) { write_le32(f, b.layout.fat_entry(b.layout.chains[b.big][0]), 0xFFFFFFFF); },
	       "Big", "error: damaged compound file: FAT chain is broken"},
	Damage{"NoFatSectors", [](std::string &f, L) { write_le32(f, 44, 0); }, "Small",
	       "error: damaged compound file: FAT too short"},
	Damage{"FatSectorOutsideFile", [](std::string &f, L) { write_le32(f, 76, 0x00100000); }, "Small",
	       "error: damaged compound file: DIFAT chain leaves the file"},
	Damage{"FatSectorMissing", [](std::string &f, L) { write_le32(f, 76, 0xFFFFFFFF); }, "Small",
	       "error: damaged compound file: FAT sector missing from the DIFAT"},
	// A stream that says it runs past the end is read as far as its chain
	// goes, the rest of its last sector with it.
	Damage{"HugeStream", [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(b.big) + 120, 0xFFFFFF00); },
	       "Big", pattern(10000, 1) + std::string(240, '\0')},
	Damage{"HugeStreamChainLoops",
	       [](std::string &f, L b) {
		       write_le32(f, b.layout.dir_entry(b.big) + 120, 0xFFFFFF00);
		       const auto &c = b.layout.chains[b.big];
		       write_le32(f, b.layout.fat_entry(c[3]), c[1]);
	       },
	       "Big", "error: damaged compound file: FAT chain loops"},
	Damage{"HighHalfOfVersion3SizeIgnored",
	       [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(b.small) + 124, 0x12345678); }, "Small",
	       small_bytes},
	Damage{"HugeMiniStream", [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(0) + 120, 0x7FFFFFFF); },
	       "Small", small_bytes},
	Damage{"MiniFatLoop",
	       [](std::string &f, L b) {
		       const auto &c = b.layout.chains[b.small];
		       write_le32(f, b.layout.mini_fat_entry(c[2]), c[0]);
	       },
	       "Small", "error: damaged compound file: mini FAT chain loops"},
	Damage{"MiniFatEndsEarly",
	       [](std::string &f, L b) { write_le32(f, b.layout.mini_fat_entry(b.layout.chains[b.small][1]), eoc); },
	       "Small", "error: damaged compound file: mini FAT chain ends early"},
	Damage{"MiniSectorOutsideMiniStream",
	       [](std::string &f, L b) { write_le32(f, b.layout.dir_entry(b.small) + 116, 5000); }, "Small",
	       "error: damaged compound file: mini FAT chain leaves the mini stream"},
	Damage{"MiniStreamChainLoops",
	       [](std::string &f, L b) {
		       write_le32(f, b.layout.fat_entry(b.layout.mini_stream[1]), b.layout.mini_stream[0]);
	       },
	       "f39", "error: damaged compound file: mini stream chain loops"},
	Damage{"MiniFatSectorsLeaveFile", [](std::string &f, L) { write_le32(f, 60, 0x00100000); }, "Small",
	       "error: damaged compound file: mini FAT sector chain leaves the file"}),
    [](const testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

// A file large enough for a DIFAT: streams past the first 109 FAT sectors'
// reach read back, and a DIFAT chain that loops or ends early is reported.
class Difat : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		CfbWriter w(3);
		// 16 MiB put the directory past the FAT sectors that the first
		// DIFAT sector lists.
		w.stream("Padding", std::string(16 << 20, 'p'));
		w.stream("Tail", pattern(5000, 7));
		w.stream("Mini", pattern(700, 8));
		file_ = new std::string(w.build(&layout_));
	}
	static void TearDownTestSuite() { delete file_; }
	static std::string *file_;
	static CfbLayout layout_;
};
std::string *Difat::file_ = nullptr;
CfbLayout Difat::layout_;

// The streams behind the DIFAT read back, at a few reads.
TEST_F(Difat, ReadsThroughTheDifat)
{
	ASSERT_EQ(layout_.difat.size(), 2u);
	EXPECT_EQ(read(*file_, "Tail"), pattern(5000, 7));
	EXPECT_EQ(read(*file_, "Mini"), pattern(700, 8));
	EXPECT_EQ(read(*file_, "Padding", 5), "ppppp");
	Opened o(*file_);
	ASSERT_TRUE(o.cfb.open());
	ASSERT_TRUE(lookup(o.cfb, "Tail"));
	EXPECT_LE(o.cfb.reads(), 8);
}

// A DIFAT sector that names itself next is a loop; one that names the end
// too soon leaves FAT sectors unlisted.
TEST_F(Difat, DamagedDifatChain)
{
	const std::uint64_t next = layout_.offset(layout_.difat[0]) + layout_.sector_size - 4;
	std::string f = *file_;
	write_le32(f, next, layout_.difat[0]);
	EXPECT_EQ(read(f, "Tail"), "error: damaged compound file: DIFAT chain loops");
	write_le32(f, next, CfbWriter::end_of_chain);
	EXPECT_EQ(read(f, "Tail"), "error: damaged compound file: DIFAT chain ends early");
}

// Past cfb_max_entries entries a directory is refused; 4,202 entries in the
// root, as real files hold, are read.
TEST(CfbReader, CapsTheEntriesOfTheDirectory)
{
	{
		CfbWriter w(3);
		for (std::size_t k = 0; k < 4202; ++k)
			w.stream(named("n", k), "");
		Opened o(w.build());
		ASSERT_TRUE(o.cfb.open()) << o.cfb.failure().text();
		std::vector<CfbEntry> kids;
		ASSERT_TRUE(o.cfb.children(o.cfb.root(), kids)) << o.cfb.failure().text();
		EXPECT_EQ(kids.size(), 4202u);
	}
	CfbWriter w(4);
	for (std::size_t k = 0; k < cfb_max_entries; ++k)
		w.stream(named("n", k), "");
	Opened o(w.build());
	EXPECT_FALSE(o.cfb.open());
	EXPECT_TRUE(o.cfb.failure().is_damaged());
	EXPECT_EQ(o.cfb.failure().text(), "damaged compound file: too many directory entries");
	EXPECT_LE(o.cfb.reads(), cfb_max_reads);
}

// Only the full eight-byte signature marks a compound file.
TEST(CfbSignature, OnlyTheWholeSignature)
{
	const std::string sig = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
	auto is_cfb = [](const std::string &b) {
		return is_cfb_signature(reinterpret_cast<const unsigned char *>(b.data()), b.size());
	};
	EXPECT_TRUE(is_cfb(sig + "rest"));
	EXPECT_TRUE(is_cfb(sig));
	EXPECT_FALSE(is_cfb(sig.substr(0, 7)));
	EXPECT_FALSE(is_cfb("PK\x03\x04 a zip archive"));
	std::string wrong = sig;
	wrong[7] = '\xE0';
	EXPECT_FALSE(is_cfb(wrong));
}

// --- reads from an offset

// The bytes of the stream at `path` in `file` from `offset` on, `n` at most,
// read by read_stream_at after `before` (other offsets of the same stream,
// read first so that its chain is kept from them), or "error: " and the
// reason.
std::string read_at(const std::string &file, const std::string &path, std::uint64_t offset, std::size_t n,
		    std::initializer_list<std::uint64_t> before = {})
{
	Opened o(file);
	if (!o.cfb.open())
		return "error: " + o.cfb.failure().text();
	const std::optional<CfbEntry> e = lookup(o.cfb, path);
	if (!e)
		return "error: no " + path;
	std::string out(n, '\0');
	auto *buf = reinterpret_cast<unsigned char *>(out.data());
	for (std::uint64_t b : before)
		if (o.cfb.read_stream_at(*e, b, buf, n) < 0)
			return "error: " + o.cfb.failure().text();
	const long long got = o.cfb.read_stream_at(*e, offset, buf, n);
	if (got < 0)
		return "error: " + o.cfb.failure().text();
	out.resize(static_cast<std::size_t>(got));
	return o.cfb.cut() ? out + cut_mark : out;
}

class OffsetPlacement : public testing::TestWithParam<Placement> {};

// Reads from an offset give the stream's bytes from there, across mini
// sectors and sectors, in the mini stream and out of it, up to the stream's
// end and cfb_max_read bytes; after reads further on or further back in the
// same stream, whose chain the reader keeps, and after another stream's.
TEST_P(OffsetPlacement, ReadsFromAnOffset)
{
	const std::size_t sizes[] = {1, 200, 4095, 4096, 10000, 70000};
	CfbWriter w(GetParam().version);
	w.scatter = GetParam().scatter;
	std::size_t seed = 0;
	for (std::size_t n : sizes)
		w.stream(named("s", n), pattern(n, ++seed));
	const std::string f = w.build();
	seed = 0;
	for (std::size_t n : sizes) {
		const std::string all = pattern(n, ++seed);
		const std::string name = named("s", n);
		const std::uint64_t offsets[] = {0, 1, 63, 64, 511, 512, 4095, 4097, 66000, n - 1, n, n + 5};
		for (std::uint64_t offset : offsets)
			for (std::size_t len : {std::size_t{1}, std::size_t{100}, std::size_t{5000}, std::size_t{70000}}) {
				const std::string want =
				    offset >= n ? "" : all.substr(static_cast<std::size_t>(offset), std::min(len, cfb_max_read));
				EXPECT_EQ(read_at(f, name, offset, len), want) << n << " " << offset << " " << len;
			}
		EXPECT_EQ(read_at(f, name, n / 3, 50, {n - 1, 0}), all.substr(n / 3, 50)) << n;
		EXPECT_EQ(read_at(f, name, n / 2, 50, {n / 2 + 1, n - 1}), all.substr(n / 2, 50)) << n;
	}
	// Another stream in between, then the first again.
	Opened o(f);
	ASSERT_TRUE(o.cfb.open());
	const std::optional<CfbEntry> a = lookup(o.cfb, "s10000"), b = lookup(o.cfb, "s70000");
	ASSERT_TRUE(a && b);
	unsigned char buf[16];
	for (const CfbEntry *e : {&*a, &*b, &*a}) {
		ASSERT_EQ(o.cfb.read_stream_at(*e, 9000, buf, sizeof buf), 16);
		const std::string all = pattern(e->size, e->size == 10000 ? 5 : 6);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 16), all.substr(9000, 16));
	}
}

// A stream that says it runs past the end of the file reads from an offset
// as far as its chain goes: short across the chain's end, nothing past it;
// damage to its chain is still damage.
TEST(OffsetReads, StreamRunningPastTheEndReadsAsFarAsItGoes)
{
	std::string f = base().file;
	write_le32(f, base().layout.dir_entry(base().big) + 120, 0xFFFFFF00);
	const std::string all = pattern(10000, 1) + std::string(240, '\0');
	EXPECT_EQ(read_at(f, "Big", 9000, 100), all.substr(9000, 100));
	EXPECT_EQ(read_at(f, "Big", 10000, 5000), all.substr(10000));
	EXPECT_EQ(read_at(f, "Big", 10240, 100), "");
	EXPECT_EQ(read_at(f, "Big", 70000, 100, {9000}), "");
	const auto &c = base().layout.chains[base().big];
	write_le32(f, base().layout.fat_entry(c[3]), c[1]);
	EXPECT_EQ(read_at(f, "Big", 9000, 100), "error: damaged compound file: FAT chain loops");
}

// A file cut short, as a copy that stopped: its directory and mini stream
// first, then its big streams, so that the cut takes their ends.
struct CutBase {
	CutBase()
	{
		CfbWriter w(3);
		w.streams_last = true;
		big = w.stream("Big", pattern(10000, 1));
		w.stream("Small", pattern(300, 2));
		w.stream("Mini", pattern(2000, 3));
		file = w.build(&layout);
	}
	std::string file;
	CfbLayout layout;
	std::uint32_t big;
};

const CutBase &cut_base()
{
	static const CutBase b;
	return b;
}

struct Cut {
	const char *name;
	// Where the file ends, from what the base file put where.
	std::function<std::uint64_t(const CutBase &)> end;
	const char *path;
	// Where the read starts (from the stream's start with read_stream when
	// 0), and how many bytes it asks for.
	std::uint64_t offset;
	std::size_t n;
	std::string expected;
};

class CutFile : public testing::TestWithParam<Cut> {};

// A stream of a file cut short reads as far as the file holds it, whole
// sectors and the part of the last one, and says it was cut off; those the
// cut spares read whole.
TEST_P(CutFile, ReadsAsFarAsTheFileGoes)
{
	const Cut &c = GetParam();
	const std::string f = cut_base().file.substr(0, c.end(cut_base()));
	if (c.offset == 0)
		EXPECT_EQ(read(f, c.path, c.n), c.expected);
	else
		EXPECT_EQ(read_at(f, c.path, c.offset, c.n), c.expected);
}

using C = const CutBase &;
const std::string big_bytes = pattern(10000, 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, CutFile,
    testing::Values(
	Cut{"InASector", [](C b) { return b.layout.offset(b.layout.chains[b.big][3]) + 100; }, "Big", 0, cfb_max_read,
	    big_bytes.substr(0, 3 * 512 + 100) + cut_mark},
	Cut{"AtASector", [](C b) { return b.layout.offset(b.layout.chains[b.big][3]); }, "Big", 0, cfb_max_read,
	    big_bytes.substr(0, 3 * 512) + cut_mark},
	Cut{"BeforeTheStream", [](C b) { return b.layout.offset(b.layout.chains[b.big][0]); }, "Big", 0, 100,
	    cut_mark},
	Cut{"PastWhatIsAsked", [](C b) { return b.layout.offset(b.layout.chains[b.big][3]) + 100; }, "Big", 0, 1000,
	    big_bytes.substr(0, 1000)},
	Cut{"FromAnOffset", [](C b) { return b.layout.offset(b.layout.chains[b.big][3]) + 100; }, "Big", 1000, 4000,
	    big_bytes.substr(1000, 3 * 512 + 100 - 1000) + cut_mark},
	Cut{"FromAnOffsetPastIt", [](C b) { return b.layout.offset(b.layout.chains[b.big][3]) + 100; }, "Big", 5000,
	    100, cut_mark},
	Cut{"SmallStreamsWhole", [](C b) { return b.layout.offset(b.layout.chains[b.big][0]); }, "Small", 0,
	    cfb_max_read, pattern(300, 2)},
	// Small's five mini sectors come first, then Mini's.
	Cut{"InTheMiniStream", [](C b) { return b.layout.offset(b.layout.mini_stream[0]) + 5 * 64 + 2 * 64 + 10; },
	    "Mini", 0, cfb_max_read, pattern(2000, 3).substr(0, 2 * 64 + 10) + cut_mark},
	Cut{"InTheMiniStreamFromAnOffset",
	    [](C b) { return b.layout.offset(b.layout.mini_stream[0]) + 5 * 64 + 2 * 64 + 10; }, "Mini", 100, 1000,
	    pattern(2000, 3).substr(100, 2 * 64 + 10 - 100) + cut_mark},
	// What tells where the streams are is not read as far as it goes.
	Cut{"InTheDirectory", [](C b) { return b.layout.offset(b.layout.directory[0]) + 300; }, "Small", 0,
	    cfb_max_read, "error: truncated compound file"}),
    [](const testing::TestParamInfo<Cut> &i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Versions, OffsetPlacement,
			 testing::Values(Placement{3, 0}, Placement{3, 5}, Placement{4, 0}, Placement{4, 9}));

// Reads from offsets all over a stream, back and forth, read no byte of the
// file twice.
TEST(CfbReader, ReadsAtOffsetsNoSectorTwice)
{
	CfbWriter w(3);
	w.scatter = 3;
	w.stream("Small", pattern(3000, 1));
	w.stream("Big", pattern(40000, 2));
	const std::string f = w.build();
	RecordingSource src(f);
	std::vector<unsigned char> head(classify_head_bytes);
	ASSERT_EQ(src.read(0, head.data(), head.size()), static_cast<long long>(head.size()));
	CfbReader cfb(src, head.data(), head.size());
	ASSERT_TRUE(cfb.open());
	const std::optional<CfbEntry> big = lookup(cfb, "Big"), small = lookup(cfb, "Small");
	ASSERT_TRUE(big && small);
	unsigned char buf[700];
	for (std::uint64_t at : {39000u, 100u, 20000u, 39100u, 0u, 7000u, 20100u})
		for (const CfbEntry *e : {&*big, &*small})
			ASSERT_GE(cfb.read_stream_at(*e, at % e->size, buf, sizeof buf), 0) << cfb.failure().text();
	auto ranges = src.ranges;
	std::sort(ranges.begin(), ranges.end());
	for (std::size_t k = 1; k < ranges.size(); ++k)
		EXPECT_LE(ranges[k - 1].second, ranges[k].first) << "bytes read twice at " << ranges[k].first;
}

// A chain damaged before the offset gives its reason, as a read from the
// start would.
TEST(CfbReader, ReadAtOffsetFindsDamage)
{
	const Base &b = base();
	auto big = b.layout.chains[b.big];
	std::string loops = b.file;
	write_le32(loops, b.layout.fat_entry(big[5]), big[1]);
	EXPECT_EQ(read_at(loops, "Big", 9000, 10), "error: damaged compound file: FAT chain loops");
	EXPECT_EQ(read_at(loops, "Big", 100, 10), pattern(10000, 1).substr(100, 10));
	auto small = b.layout.chains[b.small];
	std::string mini = b.file;
	write_le32(mini, b.layout.mini_fat_entry(small[2]), small[0]);
	EXPECT_EQ(read_at(mini, "Small", 250, 10), "error: damaged compound file: mini FAT chain loops");
	std::string cut = b.file;
	write_le32(cut, b.layout.fat_entry(big[6]), CfbWriter::end_of_chain);
	EXPECT_EQ(read_at(cut, "Big", 9000, 10), "error: damaged compound file: FAT chain ends early");
}

// The set of numbers met, past its short list and through its table's
// doublings, answers as a set would: each number new the first time only,
// whatever the order, in runs, repeated, or the largest numbers there are.
TEST(SeenSet, AnswersAsASet)
{
	const std::vector<std::vector<std::uint32_t>> orders = [] {
		std::vector<std::vector<std::uint32_t>> o(4);
		for (std::uint32_t k = 0; k < 3000; ++k) {
			o[0].push_back(k);                            // a run, as a chain is
			o[1].push_back(k * 7919u % 1000u);            // repeats after 1,000
			o[2].push_back(0xFFFFFFFFu - k % 40u);        // the largest numbers
			o[3].push_back((k * 2654435761u) & 0xFFFFu);  // scattered, some again
		}
		return o;
	}();
	for (std::size_t n = 0; n < orders.size(); ++n) {
		SeenSet seen;
		std::set<std::uint32_t> want;
		for (const std::uint32_t v : orders[n])
			ASSERT_EQ(seen.insert(v), want.insert(v).second) << "order " << n << ", " << v;
		EXPECT_EQ(seen.size(), want.size()) << "order " << n;
	}
}

} // namespace
