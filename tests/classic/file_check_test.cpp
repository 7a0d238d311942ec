// The classic check of listed files: the search through the rest of a
// compound file across block edges, the search policy that the directory
// decides, and the verdicts of check_file.
#include "classic/file_check.h"

#include "cfb_writer.h"
#include "classic/marker_scan.h"
#include "failing_source.h"
#include "fixtures.h"
#include "temp_dir.h"
#include "little_endian_writer.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <unistd.h>

namespace {

using Kind = ClassicVerdict::Kind;
namespace fs = std::filesystem;

class FileCheck : public testing::Test {
protected:
	ClassicVerdict check(const std::string &bytes, std::size_t block_size = sizeof block)
	{
		return check_file(dir.write("f", bytes).c_str(), block, block_size);
	}

	TempDir dir;
	unsigned char block[1 << 16];
};

} // namespace

// Verdicts in failure messages, as the report would end their lines.
void PrintTo(const ClassicVerdict &v, std::ostream *os)
{
	switch (v.kind) {
	case Kind::regular:
		*os << "regular";
		break;
	case Kind::encrypted:
		*os << "encrypted, pos=" << std::hex << v.offset << std::dec;
		break;
	case Kind::open_error:
		*os << "open error";
		break;
	case Kind::read_error:
		*os << "read error";
		break;
	}
}

namespace {

// A folder, a FIFO or a device is no regular file: an open error, found
// without blocking. A regular file whose read fails (the process's own
// memory at offset 0, which is unmapped) is a read error.
TEST_F(FileCheck, FailedReadIsReported)
{
	EXPECT_EQ(check_file(dir.path().c_str(), block, sizeof block), ClassicVerdict{Kind::open_error});
	ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
	EXPECT_EQ(check_file((dir.path() / "fifo").c_str(), block, sizeof block), ClassicVerdict{Kind::open_error});
	EXPECT_EQ(check_file("/dev/zero", block, sizeof block), ClassicVerdict{Kind::open_error});
	EXPECT_EQ(check_file("/proc/self/mem", block, sizeof block), ClassicVerdict{Kind::read_error});
}

// A compound file's marker is found wherever it lies, across the head's
// end and across block edges, at its file offset.
TEST_F(FileCheck, FindsMarkerAnywhereInACompoundFile)
{
	for (std::size_t at = 4070; at < 4300; ++at)
		ASSERT_EQ(check(compound_file(4400, at), 64), encrypted_at(at)) << at;
	EXPECT_EQ(check(compound_file(300000, 0x40000)), encrypted_at(0x40000));
	EXPECT_EQ(check(compound_file(300000, 300000 - 13)), encrypted_at(300000 - 13));
	EXPECT_EQ(check(compound_file(300000)), ClassicVerdict{});
}

// The lowest marker wins, in the head and beyond it.
TEST_F(FileCheck, LowestMarkerWins)
{
	std::string f = compound_file(200000, 150000);
	f.replace(70000, 13, marker());
	EXPECT_EQ(check(f, 4096), encrypted_at(70000));
	f.replace(4000, 13, marker());
	EXPECT_EQ(check(f, 4096), encrypted_at(4000));
}

// Only a compound file of at least 4097 bytes is read past its head.
TEST_F(FileCheck, OtherFilesKeepTheHeadWindow)
{
	std::string zip = compound_file(20000, 10000);
	zip[0] = 'P';
	EXPECT_EQ(check(zip), ClassicVerdict{});
	EXPECT_EQ(check(compound_file(4097)), ClassicVerdict{});
	EXPECT_EQ(check(compound_file(4097, 4084)), encrypted_at(4084));
	EXPECT_EQ(check(compound_file(4096, 4083)), encrypted_at(4083));
}

// search_rest starts where the head's last whole marker could start.
TEST_F(FileCheck, SearchRestReportsFileOffsets)
{
	const std::string f = compound_file(9000, 4085);
	const int fd = open(dir.write("f", f).c_str(), O_RDONLY);
	unsigned char head[head_bytes];
	ASSERT_EQ(read(fd, head, sizeof head), head_bytes);
	EXPECT_EQ(head_verdict(head, sizeof head), ClassicVerdict{});
	EXPECT_EQ(search_rest(fd, head, block, 100), encrypted_at(4085));
	close(fd);
}

// A missing file cannot be opened.
TEST_F(FileCheck, MissingFile)
{
	EXPECT_EQ(check_file((dir.path() / "none").c_str(), block, sizeof block),
		  ClassicVerdict{Kind::open_error});
}

struct Streams {
	const char *name;
	std::function<std::string()> file;
	int fail_at;
	EncryptionStreams expected;
};

class EncryptionStreamsOf : public testing::TestWithParam<Streams> {};

// find_encryption_streams tells both streams at the root from one, from
// names elsewhere, from damage and from a failed read past the head.
TEST_P(EncryptionStreamsOf, Tells)
{
	const std::string f = GetParam().file();
	FailingSource src(f, GetParam().fail_at);
	const auto *head = reinterpret_cast<const unsigned char *>(f.data());
	const std::size_t head_len = std::min<std::size_t>(f.size(), head_bytes);
	EXPECT_EQ(find_encryption_streams(src, head, head_len), GetParam().expected);
}

std::string with(std::initializer_list<std::pair<const char *, bool>> entries, int version = 3)
{
	CfbWriter w(version);
	for (auto [name, is_storage] : entries)
		is_storage ? w.storage(name) : w.stream(name, "data");
	return w.build();
}

// A version 4 file whose root has more children than one directory sector
// holds, so that listing them takes the FAT, a second read.
std::string many_entries()
{
	CfbWriter w(4);
	for (int k = 0; k < 40; ++k)
		w.stream("s" + std::to_string(k), "data");
	return w.build();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptionStreamsOf,
    testing::Values(
	Streams{"Both", [] { return with({{"EncryptionInfo", false}, {"EncryptedPackage", false}}); }, 0,
		EncryptionStreams::both},
	Streams{"BothVersion4", [] { return with({{"EncryptedPackage", false}, {"EncryptionInfo", false}}, 4); },
		0, EncryptionStreams::both},
	Streams{"Neither", [] { return with({{"Workbook", false}, {"EncryptionInfo", true}}); }, 0,
		EncryptionStreams::not_both},
	Streams{"InfoOnly", [] { return with({{"EncryptionInfo", false}, {"Workbook", false}}); }, 0,
		EncryptionStreams::damaged},
	Streams{"PackageOnly", [] { return with({{"EncryptedPackage", false}, {"Workbook", false}}); }, 0,
		EncryptionStreams::damaged},
	Streams{"PackageIsAStorage", [] { return with({{"EncryptionInfo", false}, {"EncryptedPackage", true}}); },
		0, EncryptionStreams::damaged},
	Streams{"Truncated", [] { return with({{"EncryptionInfo", false}}).substr(0, 100); }, 0,
		EncryptionStreams::damaged},
	Streams{"NotACompoundFile", [] { return std::string(600, 'x'); }, 0, EncryptionStreams::damaged},
	Streams{"FirstReadFails", [] { return with({{"EncryptionInfo", false}}, 4); }, 1,
		EncryptionStreams::read_failed},
	Streams{"LaterReadFails", [] { return many_entries(); }, 2, EncryptionStreams::read_failed}),
    [](const testing::TestParamInfo<Streams> &i) { return std::string(i.param.name); });

struct Unlinking {
	const char *name;
	const char *file;
	std::function<void(std::string &, const CfbDirectory &)> change;
};

class UnlinkedEntry : public testing::TestWithParam<Unlinking> {};

// A real document whose directory has lost an entry from its tree is one
// whose directory cannot be trusted: the search goes past the head as for
// an unreadable directory, so an agile package still gives the verdict of
// the intact file.
TEST_P(UnlinkedEntry, IsSearchedAsDamaged)
{
	const std::string intact = read_all(fs::path(ENCCHECK_DOCS) / GetParam().file);
	std::string f = intact;
	GetParam().change(f, CfbDirectory(f));
	MemorySource src(f);
	EXPECT_EQ(find_encryption_streams(src, reinterpret_cast<const unsigned char *>(f.data()), head_bytes),
		  EncryptionStreams::damaged);
	TempDir dir;
	static unsigned char block[1 << 16];
	const ClassicVerdict want = check_file(dir.write("intact", intact).c_str(), block, sizeof block);
	EXPECT_EQ(check_file(dir.write("damaged", f).c_str(), block, sizeof block), want);
	if (std::string(GetParam().file).find("agile") != std::string::npos) {
		EXPECT_EQ(want.kind, Kind::encrypted);
	}
}

// Sets the field that links the entry `name` into the tree to "no entry".
auto unlink(const char *name)
{
	return [name](std::string &f, const CfbDirectory &d) {
		ASSERT_LT(d.find(name), d.count()) << name;
		ASSERT_NE(d.link_to(d.find(name)), 0u) << name;
		write_le32(f, d.link_to(d.find(name)), CfbWriter::no_stream);
	};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlinkedEntry,
    testing::Values(
	Unlinking{"AgileRootLosesItsChild", "agile-oct.xlsx",
		  [](std::string &f, const CfbDirectory &d) { write_le32(f, d.entry(0) + 76, CfbWriter::no_stream); }},
	Unlinking{"AgileInfoUnlinked", "agile-oct.xlsx", unlink("EncryptionInfo")},
	Unlinking{"AgilePackageUnlinked", "agile-oct.xlsx", unlink("EncryptedPackage")},
	Unlinking{"AgileInfoOfType3", "agile-oct.xlsx",
		  [](std::string &f, const CfbDirectory &d) { f[d.entry(d.find("EncryptionInfo")) + 66] = 3; }},
	Unlinking{"XlsWorkbookUnlinked", "rc4-lo.xls", unlink("Workbook")},
	Unlinking{"PptCurrentUserUnlinked", "plain.ppt", unlink("Current User")}),
    [](const testing::TestParamInfo<Unlinking> &i) { return std::string(i.param.name); });

// A file within the head costs no read: a failing source is never asked.
TEST(EncryptionStreams, SmallFileCostsNoRead)
{
	const std::string f = with({{"EncryptionInfo", false}, {"EncryptedPackage", false}});
	ASSERT_LE(f.size(), static_cast<std::size_t>(head_bytes));
	FailingSource src(f, 1);
	EXPECT_EQ(find_encryption_streams(src, reinterpret_cast<const unsigned char *>(f.data()), f.size()),
		  EncryptionStreams::both);
}

} // namespace
