// Runs of the real program on large lists: a million lines of every kind,
// more encrypted files than any fixed table would hold, and a deep tree.
#include "fixtures.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

const std::string head = "Summary: list of encripted xlsx files --------\n";
const std::string rule = std::string(48, '-') + "\n";

// `format` with the number `k` in it, as a string.
std::string numbered(const char *format, int k)
{
	char name[64];
	std::snprintf(name, sizeof name, format, k);
	return name;
}

std::size_t count(const std::string &text, const std::string &what)
{
	std::size_t n = 0;
	for (std::size_t at = text.find(what); at != std::string::npos;
	     at = text.find(what, at + what.size()))
		++n;
	return n;
}

// A million lines of names, blanks and junk give exactly the lines and the
// summary that their mix calls for.
TEST(Scale, MillionLineList)
{
	TempDir dir;
	for (int k = 0; k < 100; ++k) {
		dir.write(numbered("r%d.xlsx", k), "PK\x03\x04 regular");
		dir.write(numbered("e%d.xlsx", k), compound_file(208, 0x20));
	}
	std::string list;
	for (int k = 0; k < 1000000; ++k) {
		switch (k % 8) {
		case 0: list += numbered("r%d.xlsx\r\n", k / 8 % 100); break;
		case 1: list += numbered("e%d.xlsx\r\n", k / 8 % 100); break;
		case 2: list += "\r\n"; break;
		case 3: list += "   \t junk after a space and a tab\n"; break;
		case 4: list += "\xEF\xBB\xBF\n"; break;
		case 5: list += std::string("\0zero", 5) + "\n"; break;
		case 6: list += numbered("missing %d.xlsx\n", k); break;
		case 7: list += "\x01\x02\x03\n"; break;
		}
	}
	dir.write("tmp-list.txt", list);
	const Result r = run(dir.path());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(count(r.out, "\nChecking "), 375000u - 1); // the first has no newline before it
	EXPECT_EQ(count(r.out, "  regular\n"), 125000u);
	EXPECT_EQ(count(r.out, "  encrypted, pos=20\n"), 125000u);
	EXPECT_EQ(count(r.out, "  open error\n"), 125000u);
	const std::size_t at = r.out.find(head);
	ASSERT_NE(at, std::string::npos);
	EXPECT_EQ(count(r.out.substr(at), ".xlsx\n"), 125000u);
	EXPECT_EQ(r.out.substr(r.out.size() - rule.size()), rule);
}

// 30,000 distinct encrypted files are all in the summary, in list order.
TEST(Scale, ThirtyThousandEncryptedFiles)
{
	TempDir dir;
	const std::string body = compound_file(208, 0x20);
	std::string list, names;
	for (int k = 0; k < 30000; ++k) {
		const std::string name = numbered("locked %05d.xlsx", k * 7919 % 30000);
		dir.write(name, body);
		list += name + "\r\n";
		names += name + "\n";
	}
	dir.write("tmp-list.txt", list);
	const Result r = run(dir.path());
	EXPECT_EQ(r.status, 0);
	const std::size_t at = r.out.find(head);
	ASSERT_NE(at, std::string::npos);
	EXPECT_EQ(r.out.substr(at), head + names + rule);
}

// A chain of 4,000 nested folders, each with an empty workbook, is walked
// whole with a heap of 32 MiB and 20 open files: a folder on the way down
// holds its name, not its path (which would take 32 MB at this depth), and
// going back up opens ".." rather than every folder from the root again.
TEST(Scale, DeepTreeInBoundedMemory)
{
	if (windows_program() || wrapped())
		GTEST_SKIP() << "needs the limits on the program itself";
#ifdef ENCCHECK_SANITIZED
	GTEST_SKIP() << "the sanitizers' runtime needs more memory than the limit";
#endif
	TempDir dir;
	constexpr int depth = 4000;
	int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
	ASSERT_GE(fd, 0);
	for (int k = 0; k < depth; ++k) {
		const int file = openat(fd, "x.xlsx", O_WRONLY | O_CREAT, 0600);
		ASSERT_GE(file, 0);
		close(file);
		ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
		const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
		close(fd);
		ASSERT_GE(next, 0);
		fd = next;
	}
	close(fd);
	const Result r = run(dir.path(), {.data_limit = 32 << 20,
					  .args = {"-j", "1", "."},
					  .timeout = 120,
					  .files_limit = 20});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(count(r.out, "/x.xlsx: "), static_cast<std::size_t>(depth));
	EXPECT_TRUE(r.out.ends_with("\n./x.xlsx: unrecognized (empty file)\n")) << r.out.substr(0, 200);
	// The tree is too deep for std::filesystem to remove by path.
	ASSERT_EQ(std::system(("rm -rf '" + dir.path().string() + "'/d").c_str()), 0);
}

} // namespace
