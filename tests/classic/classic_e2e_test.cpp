// End-to-end runs of the real program in fresh temporary folders: the whole
// standard output, byte for byte, the exit status and standard error, empty
// but for a failure that ends the run.
#include "fixtures.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string head = "Summary: list of encripted xlsx files --------\n";
const std::string rule = std::string(48, '-') + "\n";
// The command that makes the list, in the shell of the program's system:
// coreutils' dir would take "/b" for a file and print names in columns.
const std::string list_command =
    windows_program() ? "dir *.xlsx /b >tmp-list.txt" : "ls -1 *.xlsx >tmp-list.txt";
const std::string help =
    "You need to generate the file\ntmp-list.txt\nby\n " + list_command + "\n\n";


struct Case {
	const char *what;
	std::string list;
	std::map<std::string, std::string> files;
	std::string out; // standard output before the summary
	std::string summary; // names between the heading and the rule
	int status = 0;
};

std::string repeat(const std::string &s, int times)
{
	std::string r;
	for (int k = 0; k < times; ++k)
		r += s;
	return r;
}

// The bytes of `text` in UTF-16 after its byte-order mark, little-endian or
// big-endian.
std::string utf16(const std::u16string &text, bool big = false)
{
	std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
	for (const char16_t u : text) {
		const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
		out += big ? std::string{hi, lo} : std::string{lo, hi};
	}
	return out;
}

std::vector<Case> cases()
{
	const std::string enc = compound_file(6000, 0x200);
	const std::string a1022(1022, 'a');
	const std::string b1022(1022, 'b');

	return {
	    {"empty list", "", {}, "", ""},
	    {"blank, space and control lines print nothing",
	     "\n\r\n   \n\t\n\x01x\n\xEF\xBB\xBF\n", {}, "", ""},
	    {"regular, missing and encrypted files",
	     "a.xlsx\nmissing.xlsx\nb.xlsx\n",
	     {{"a.xlsx", "PK\x03\x04 zip"}, {"b.xlsx", enc}},
	     "Checking a.xlsx ... 612e786c7378  regular\n"
	     "Checking missing.xlsx ... 6d697373696e672e786c7378  open error\n"
	     "Checking b.xlsx ... 622e786c7378  encrypted, pos=200\n",
	     "b.xlsx\n"},
	    {"CRLF ends, marks and spaces in names",
	     "\xEF\xBB\xBFmy file.xlsx\r\n lead.xlsx \r\n",
	     {{"my file.xlsx", enc}, {" lead.xlsx", "plain"}},
	     "Checking my file.xlsx ... 6d792066696c652e786c7378  encrypted, pos=200\n"
	     "Checking  lead.xlsx ... 206c6561642e786c7378  regular\n",
	     "my file.xlsx\n"},
	    {"0x7F and UTF-8 bytes pass through, any extension is checked",
	     "\x7F.x\n\xC3\xA9.xlsx\nnotes.txt",
	     {{"\x7F.x", ""}, {"\xC3\xA9.xlsx", enc}, {"notes.txt", enc}},
	     "Checking \x7F.x ... 7f2e78  regular\n"
	     "Checking \xC3\xA9.xlsx ... c3a92e786c7378  encrypted, pos=200\n"
	     "Checking notes.txt ... 6e6f7465732e747874  encrypted, pos=200\n",
	     "\xC3\xA9.xlsx\nnotes.txt\n"},
	    {"a UTF-16LE list with its mark, as PowerShell 5.1 writes, is read as its UTF-8",
	     utf16(u"\u00e9.xlsx\r\na.xlsx\r\n\U0001F600 z.xlsx\r\n"),
	     {{"\xC3\xA9.xlsx", enc}, {"a.xlsx", "PK\x03\x04 zip"}},
	     "Checking \xC3\xA9.xlsx ... c3a92e786c7378  encrypted, pos=200\n"
	     "Checking a.xlsx ... 612e786c7378  regular\n"
	     "Checking \xF0\x9F\x98\x80 z.xlsx ... f09f9880207a2e786c7378  open error\n",
	     "\xC3\xA9.xlsx\n"},
	    {"a UTF-16BE list with its mark", utf16(u"\u00e9.xlsx\n", true),
	     {{"\xC3\xA9.xlsx", enc}},
	     "Checking \xC3\xA9.xlsx ... c3a92e786c7378  encrypted, pos=200\n", "\xC3\xA9.xlsx\n"},
	    {"a first byte 0xFF or 0xFE that starts no mark is a name's",
	     "\xFF" "a.xlsx\n\xFE\n", {},
	     "Checking \xFF" "a.xlsx ... ff612e786c7378  open error\n"
	     "Checking \xFE ... fe  open error\n",
	     ""},
	    {"a lone 0xFE is a name", "\xFE", {}, "Checking \xFE ... fe  open error\n", ""},
	    {"a name listed twice is reported twice",
	     "e.xlsx\ne.xlsx\n", {{"e.xlsx", enc}},
	     "Checking e.xlsx ... 652e786c7378  encrypted, pos=200\n"
	     "Checking e.xlsx ... 652e786c7378  encrypted, pos=200\n",
	     "e.xlsx\ne.xlsx\n"},
	    {"long lines are read in pieces of 1022 bytes",
	     a1022 + "\n" + std::string(1030, 'b') + "\n",
	     {{"bbbbbbbb", "x"}},
	     "Checking " + a1022 + " ... " + repeat("61", 1022) + "  open error\n" +
		 "Checking " + b1022 + " ... " + repeat("62", 1022) + "  open error\n" +
		 "Checking bbbbbbbb ... 6262626262626262  regular\n",
	     ""},
	    {"a zero byte ends the name; the rest of the line is ignored",
	     std::string("z.xlsx\0junk\n\0skipped\n", 22), {{"z.xlsx", "x"}},
	     "Checking z.xlsx ... 7a2e786c7378  regular\n", ""},
	    {"a marker at offset 0 counts as none",
	     "m0\nm1\n", {{"m0", marker() + "xx" + marker()}, {"m1", std::string("x").append(marker())}},
	     "Checking m0 ... 6d30  regular\n"
	     "Checking m1 ... 6d31  encrypted, pos=1\n",
	     "m1\n"},
	    {"a compound file is searched to its end",
	     "far.xlsx\nzip.xlsx\n",
	     {{"far.xlsx", compound_file(200000, 0x2f000)},
	      {"zip.xlsx", "PK" + compound_file(200000, 0x2f000)}},
	     "Checking far.xlsx ... 6661722e786c7378  encrypted, pos=2f000\n"
	     "Checking zip.xlsx ... 7a69702e786c7378  regular\n",
	     "far.xlsx\n"},
	    {"a plain legacy document whose text spells the marker past the head is regular",
	     "marker-text.doc\n",
	     {{"marker-text.doc", read_all(fs::path(ENCCHECK_DOCS) / "marker-text.doc")}},
	     "Checking marker-text.doc ... 6d61726b65722d746578742e646f63  regular\n", ""},
	    {"a listed folder is no regular file: an open error",
	     "sub\n", {{"sub/inner", "x"}},
	     "Checking sub ... 737562  open error\n", ""},
	};
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

// Checks in flight: one at a time, two, and the most the program runs.
const unsigned job_counts[] = {1, 2, 256};

class Runs : public testing::TestWithParam<std::tuple<Case, unsigned>> {};

// Each listed folder gives its report lines, its summary and its status,
// the same for any number of jobs.
TEST_P(Runs, PrintTheReport)
{
	const auto &[c, jobs] = GetParam();
	TempDir dir;
	dir.write("tmp-list.txt", c.list);
	for (const auto &[name, bytes] : c.files) {
		fs::create_directories((dir.path() / name).parent_path());
		dir.write(name, bytes);
	}
	const Result r = run(dir.path(), {.jobs = jobs});
	EXPECT_EQ(r.out, c.out + head + c.summary + rule) << c.what;
	EXPECT_EQ(r.status, c.status) << c.what;
	EXPECT_EQ(r.err, "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Folders, Runs,
			 testing::Combine(testing::ValuesIn(cases()), testing::ValuesIn(job_counts)));

// A slow check first (a large compound file searched to its end) and many
// quick ones after it: the lines still come in list order.
TEST(Jobs, SlowFileFirstKeepsListOrder)
{
	TempDir dir;
	const std::size_t big = 48 << 20;
	dir.write("big.xlsx", compound_file(big, big - 20));
	dir.write("e.xlsx", compound_file(5000, 0x100));
	char first[96];
	std::snprintf(first, sizeof first,
		      "Checking big.xlsx ... 6269672e786c7378  encrypted, pos=%zx\n", big - 20);
	std::string list = "big.xlsx\n", lines = first, names = "big.xlsx\n";
	for (int k = 0; k < 600; ++k) {
		const bool enc = k % 3 == 0;
		const std::string name = enc ? "e.xlsx" : std::to_string(k) + ".xlsx";
		list.append(name).append("\n");
		lines.append("Checking ").append(name).append(" ... ").append(hex(name));
		lines.append(enc ? "  encrypted, pos=100\n" : "  open error\n");
		if (enc)
			names.append(name).append("\n");
	}
	dir.write("tmp-list.txt", list);
	for (unsigned jobs : job_counts) {
		const Result r = run(dir.path(), {.jobs = jobs});
		EXPECT_EQ(r.out, lines + head + names + rule) << jobs << " jobs";
		EXPECT_EQ(r.status, 0);
	}
}

// Where the user may start no thread, or only two, the workers that cannot
// start leave the checks to those that run, the calling thread at least:
// the same report, status and empty standard error as without the limit.
TEST(Jobs, ThreadLimitGivesTheSameReport)
{
#ifdef __SANITIZE_ADDRESS__
	GTEST_SKIP() << "LeakSanitizer needs a thread of its own as the program ends";
#endif
	if (wrapped())
		GTEST_SKIP() << "the runner starts threads of its own";
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to run the program as a user of its own";
	TempDir dir;
	// Checks slow enough (each file searched to its end) to start workers.
	const std::size_t size = 2 << 20;
	dir.write("far.xlsx", compound_file(size, size - 20));
	dir.write("a.xlsx", "PK\x03\x04 zip");
	char far_line[96];
	std::snprintf(far_line, sizeof far_line,
		      "Checking far.xlsx ... 6661722e786c7378  encrypted, pos=%zx\n", size - 20);
	std::string list, lines, names;
	for (int k = 0; k < 40; ++k) {
		list += "far.xlsx\na.xlsx\n";
		lines += far_line;
		lines += "Checking a.xlsx ... 612e786c7378  regular\n";
		names += "far.xlsx\n";
	}
	dir.write("tmp-list.txt", list);
	// One task is the program's own thread; three leave room for two workers.
	for (rlim_t tasks : {1u, 3u})
		for (unsigned jobs : {2u, 256u}) {
			const Result r = run(dir.path(), {.unprivileged = true, .tasks = tasks, .jobs = jobs});
			EXPECT_EQ(r.out, lines + head + names + rule) << tasks << " tasks, " << jobs << " jobs";
			EXPECT_EQ(r.status, 0) << tasks << " tasks, " << jobs << " jobs";
			EXPECT_EQ(r.err, "") << tasks << " tasks, " << jobs << " jobs";
		}
}

// The report on the example workbooks: one written without a password, one
// with its marker in the first 4 KiB, one with it further on.
const std::string examples_report =
    "Checking budget.xlsx ... 6275646765742e786c7378  regular\n"
    "Checking pins.xlsx ... 70696e732e786c7378  encrypted, pos=700\n"
    "Checking salaries locked.xlsx ... "
    "73616c6172696573206c6f636b65642e786c7378  encrypted, pos=1e80\n" +
    head + "pins.xlsx\nsalaries locked.xlsx\n" + rule;

// The example workbooks, written by real spreadsheet tools, are told apart,
// whether the marker lies in the first 4 KiB or past it.
TEST(Examples, RealWorkbooks)
{
	TempDir dir;
	for (const char *name : {"budget.xlsx", "pins.xlsx", "salaries locked.xlsx", "tmp-list.txt"})
		fs::copy_file(fs::path(ENCCHECK_EXAMPLES) / name, dir.path() / name);
	const Result r = run(dir.path());
	EXPECT_EQ(r.out, examples_report);
	EXPECT_EQ(r.status, 0);
}

// An ENCCHECK_JOBS that is no number of jobs is said on standard error; the
// report on standard output is the same as with the default.
TEST(Examples, WrongJobsAreSaidBesideTheReport)
{
	TempDir dir;
	for (const char *name : {"budget.xlsx", "pins.xlsx", "salaries locked.xlsx", "tmp-list.txt"})
		fs::copy_file(fs::path(ENCCHECK_EXAMPLES) / name, dir.path() / name);
	for (const char *jobs : {"0", "abc", "300", "-1", "8x"}) {
		const Result r = run(dir.path(), {.jobs_text = jobs});
		EXPECT_EQ(r.out, examples_report) << jobs;
		EXPECT_EQ(r.status, 0) << jobs;
		EXPECT_EQ(r.err.rfind("enccheck: ENCCHECK_JOBS: expected a whole number from 1 to "
				      "256; checking ",
				      0),
			  0u)
		    << jobs << ": " << r.err;
	}
	const Result good = run(dir.path(), {.jobs_text = "256"});
	EXPECT_EQ(good.out, examples_report);
	EXPECT_EQ(good.err, "");
}

// Without a list the program prints how to make one and exits with 255.
TEST(Failures, MissingListPrintsHelp)
{
	TempDir dir;
	const Result r = run(dir.path());
	EXPECT_EQ(r.out, help);
	EXPECT_EQ(r.status, 255);
	EXPECT_EQ(r.err, "");
}

// The command the hint names, run by the system's shell in a folder of
// workbooks (a name with a space among them, and a file of another kind),
// makes a list that the next run reads whole. Under Wine,
// Windows.ListMadeByTheCommandInterpreter runs cmd.exe's.
TEST(Failures, HintedCommandMakesTheList)
{
	if (windows_program())
		GTEST_SKIP() << "the Windows command runs in Windows.ListMadeByTheCommandInterpreter";
	TempDir dir, sink;
	for (const char *name : {"budget.xlsx", "pins.xlsx", "salaries locked.xlsx"})
		fs::copy_file(fs::path(ENCCHECK_EXAMPLES) / name, dir.path() / name);
	dir.write("notes.txt", "not a workbook");
	const Result hint = run(dir.path());
	ASSERT_EQ(hint.status, 255);
	// The command is the line after "by", less its leading space.
	const std::size_t by = hint.out.find("by\n ");
	ASSERT_NE(by, std::string::npos) << hint.out;
	const std::string command = hint.out.substr(by + 4, hint.out.find('\n', by + 4) - by - 4);
	const Result made = run_words(dir.path(), {"sh", "-c", command}, sink);
	ASSERT_EQ(made.status, 0) << made.err;
	EXPECT_EQ(read_all(dir.path() / "tmp-list.txt"),
		  "budget.xlsx\npins.xlsx\nsalaries locked.xlsx\n");
	const Result r = run(dir.path());
	EXPECT_EQ(r.out, examples_report);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
}

// A list that opens but cannot be read still gives the summary, but status
// 1 and the reason on standard error; on Windows a folder named
// tmp-list.txt does not open, as if missing.
TEST(Failures, UnreadableListGivesStatusOne)
{
	TempDir dir;
	fs::create_directory(dir.path() / "tmp-list.txt");
	const Result r = run(dir.path());
	EXPECT_EQ(r.out, windows_program() ? help : head + rule);
	EXPECT_EQ(r.status, windows_program() ? 255 : 1);
	EXPECT_EQ(r.err, windows_program() ? "" : "enccheck: tmp-list.txt: Is a directory\n");
}

// Output that cannot be written is not success, full disk or closed stream.
TEST(Failures, FailedWritesGiveStatusOne)
{
	TempDir dir;
	dir.write("tmp-list.txt", "a.xlsx\nb.xlsx\n");
	dir.write("a.xlsx", "x");
	for (Out mode : {Out::full, Out::closed})
		for (unsigned jobs : job_counts) {
			const Result r = run(dir.path(), {.out = mode, .jobs = jobs});
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, "");
		}
}

// A FIFO, a device or a link to one named in the list is an open error, at
// once: the run never waits on it, and the names around it are reported.
TEST(Failures, FifoAndDeviceAreOpenErrors)
{
	if (windows_program())
		GTEST_SKIP() << "Windows has no FIFOs in its folders";
	TempDir dir;
	ASSERT_EQ(mkfifo((dir.path() / "pipe.xlsx").c_str(), 0600), 0);
	fs::create_symlink("/dev/zero", dir.path() / "zero.xlsx");
	dir.write("a.xlsx", "x");
	dir.write("tmp-list.txt", "a.xlsx\npipe.xlsx\nzero.xlsx\na.xlsx\n");
	for (unsigned jobs : {1u, 8u}) {
		const Result r = run(dir.path(), {.jobs = jobs, .timeout = 20});
		EXPECT_EQ(r.out, "Checking a.xlsx ... 612e786c7378  regular\n"
				 "Checking pipe.xlsx ... 706970652e786c7378  open error\n"
				 "Checking zero.xlsx ... 7a65726f2e786c7378  open error\n"
				 "Checking a.xlsx ... 612e786c7378  regular\n" +
				     head + rule);
		EXPECT_EQ(r.status, 0);
	}
}

// A damaged compound file, sparse and of 15 TiB, is searched quickly: its
// holes are skipped, a marker after a hole is found at its offset, and data
// past the search's limit with no marker before make a read error.
TEST(SparseFiles, SearchSkipsHolesAndStops)
{
	if (windows_program())
		GTEST_SKIP() << "the Windows program tells no holes";
	TempDir dir;
	constexpr off_t huge = off_t{15} << 40;
	struct Sparse {
		const char *name;
		off_t marker_at; // -1: no marker
		off_t tail_at; // -1: no data at the end
	};
	const Sparse files[] = {
		{"empty.xls", -1, -1}, {"marked.xls", off_t{3} << 30, -1}, {"tail.xls", -1, huge - 8192}};
	std::string list;
	for (const Sparse &f : files) {
		// A compound file's head, no marker in it, no directory to read.
		const std::string path = dir.write(f.name, compound_file(4097)).string();
		const int fd = open(path.c_str(), O_WRONLY);
		ASSERT_GE(fd, 0);
		if (ftruncate(fd, huge) != 0) {
			close(fd);
			GTEST_SKIP() << "the file system holds no 15 TiB file";
		}
		const std::string m = marker();
		if (f.marker_at >= 0) {
			ASSERT_EQ(pwrite(fd, m.data(), m.size(), f.marker_at), static_cast<ssize_t>(m.size()));
		}
		if (f.tail_at >= 0) {
			ASSERT_EQ(pwrite(fd, "tail", 4, f.tail_at), 4);
		}
		close(fd);
		list += std::string(f.name) + "\n";
	}
	dir.write("tmp-list.txt", list);
	const Result r = run(dir.path(), {.timeout = 60});
	EXPECT_EQ(r.out, "Checking empty.xls ... 656d7074792e786c73  regular\n"
			 "Checking marked.xls ... 6d61726b65642e786c73  encrypted, pos=c0000000\n"
			 "Checking tail.xls ... 7461696c2e786c73  read error\n" +
			     head + "marked.xls\n" + rule);
	EXPECT_EQ(r.status, 0);
}

// A file that the user may not read is an open error; the run goes on.
TEST(Failures, FileWithoutReadPermission)
{
	if (wrapped())
		GTEST_SKIP() << "the runner cannot change to an unprivileged user";
	TempDir dir;
	dir.write("tmp-list.txt", "locked.xlsx\ne.xlsx\n");
	dir.write("e.xlsx", compound_file(5000, 0x100));
	chmod(dir.write("locked.xlsx", compound_file(5000, 0x100)).c_str(), 0);
	const Result r = run(dir.path(), {.unprivileged = true});
	EXPECT_EQ(r.out, "Checking locked.xlsx ... 6c6f636b65642e786c7378  open error\n"
			 "Checking e.xlsx ... 652e786c7378  encrypted, pos=100\n" +
			     head + "e.xlsx\n" + rule);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
}

// Under Wine, a list made by the command interpreter as README says, with
// its CRLF line ends, gives the same report as on Linux.
TEST(Windows, ListMadeByTheCommandInterpreter)
{
	if (!windows_program())
		GTEST_SKIP() << "needs the Windows program and Wine's command interpreter";
	TempDir dir, sink;
	for (const char *name : {"budget.xlsx", "pins.xlsx", "salaries locked.xlsx"})
		fs::copy_file(fs::path(ENCCHECK_EXAMPLES) / name, dir.path() / name);
	const Result made = run_words(dir.path(), {"wine", "cmd", "/c", "dir *.xlsx /b >tmp-list.txt"}, sink);
	ASSERT_EQ(made.status, 0);
	EXPECT_EQ(read_all(dir.path() / "tmp-list.txt"),
		  "budget.xlsx\r\npins.xlsx\r\nsalaries locked.xlsx\r\n");
	const Result r = run(dir.path());
	EXPECT_EQ(r.out, examples_report);
	EXPECT_EQ(r.status, 0);
}

// Under Wine (code page 437 for the console, 1252 for ANSI in en_US): a
// name that is not UTF-8 opens in the console's code page, as "dir /b"
// writes "\u00e9" in a command prompt (0x82), or else in the ANSI one (0xE9);
// the report keeps the bytes of the list.
TEST(Windows, ListInTheConsoleCodePageOpensItsFiles)
{
	if (!windows_program())
		GTEST_SKIP() << "needs the Windows program";
	TempDir dir, sink;
	fs::copy_file(fs::path(ENCCHECK_EXAMPLES) / "pins.xlsx", dir.path() / "\xC3\xA9.xlsx");
	fs::copy_file(fs::path(ENCCHECK_EXAMPLES) / "budget.xlsx", dir.path() / "b.xlsx");
	dir.write("tmp-list.txt", "\x82.xlsx\r\nb.xlsx\r\n\xE9.xlsx\r\n\x83.xlsx\r\n");
	const Result r = run(dir.path());
	EXPECT_EQ(r.out, "Checking \x82.xlsx ... 822e786c7378  encrypted, pos=700\n"
			 "Checking b.xlsx ... 622e786c7378  regular\n"
			 "Checking \xE9.xlsx ... e92e786c7378  encrypted, pos=700\n"
			 "Checking \x83.xlsx ... 832e786c7378  open error\n" +
			     head + "\x82.xlsx\n\xE9.xlsx\n" + rule);
	EXPECT_EQ(r.status, 0);

	// The list that Wine's command interpreter writes opens every file.
	const Result made =
	    run_words(dir.path(), {"wine", "cmd", "/c", "dir *.xlsx /b >tmp-list.txt"}, sink);
	ASSERT_EQ(made.status, 0);
	const Result listed = run(dir.path());
	EXPECT_EQ(listed.out.find("open error"), std::string::npos) << listed.out;
	EXPECT_NE(listed.out.find("encrypted, pos=700"), std::string::npos) << listed.out;
}

// Every encrypted name is kept, well past 20480 of them, in order.
TEST(Summary, KeepsEveryName)
{
	TempDir dir;
	dir.write("e.xlsx", compound_file(5000, 0x100));
	dir.write("f.xlsx", compound_file(5000, 0x100));
	std::string list, names;
	for (int k = 0; k < 25000; ++k) {
		const std::string name = k == 24999 ? "f.xlsx" : "e.xlsx";
		list += name + "\r\n";
		names += name + "\n";
	}
	dir.write("tmp-list.txt", list);
	const Result r = run(dir.path());
	const auto at = r.out.find(head);
	ASSERT_NE(at, std::string::npos);
	EXPECT_EQ(r.out.substr(at), head + names + rule);
	EXPECT_EQ(r.status, 0);
}

// When the names no longer fit in memory, the run ends with status 1, says
// so on standard error and prints no summary that would pass for a complete
// one.
TEST(Failures, OutOfMemoryIsNotSuccess)
{
#ifdef ENCCHECK_SANITIZED
	GTEST_SKIP() << "the sanitizers' runtime needs more memory than the limit";
#endif
	if (wrapped())
		GTEST_SKIP() << "the runner needs more memory than the limit";
	TempDir dir;
	const std::string name(200, 'n');
	dir.write(name, compound_file(5000, 0x100));
	std::string list;
	for (int k = 0; k < 40000; ++k)
		list += name + "\n";
	dir.write("tmp-list.txt", list);
	for (unsigned jobs : job_counts) {
		const Result r = run(dir.path(), {.data_limit = 4 << 20, .jobs = jobs});
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.out.find("Checking " + name), std::string::npos);
		EXPECT_EQ(r.out.find("Summary:"), std::string::npos);
		EXPECT_EQ(r.err, "enccheck: out of memory\n");
	}
}

} // namespace
