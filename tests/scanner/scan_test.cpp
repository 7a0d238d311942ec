// End-to-end runs of the scanner, `enccheck [OPTION]... PATH...`, over a
// fixture tree made in a fresh temporary folder: the whole standard output,
// the exit status and what reaches standard error.
#include "fixtures.h"
#include "pdf_fixtures.h"
#include "rar_writer.h"
#include "run_program.h"
#include "temp_dir.h"
#include "verifier_writer.h"
#include "text/columns.h"
#include "formats/core/extensions.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path docs = ENCCHECK_DOCS;
const fs::path pdfs = ENCCHECK_PDFS;

// Whether the tree holds the entries that only POSIX names and file types
// allow: a newline and a byte that is not UTF-8 in names, a symbolic-link
// loop, a link to a document and a FIFO.
bool posix_tree() { return !windows_program(); }

// A fixture tree "t" in `dir`: documents of several kinds in nested folders,
// in an order that tests the sort component by component ("b" before
// "b.xls"), a document with an upper-case extension, and a text file that
// spells the marker but is no document.
void make_tree(const TempDir &dir)
{
	const fs::path t = dir.path() / "t";
	fs::create_directories(t / "B");
	fs::create_directories(t / "b");
	fs::copy_file(docs / "agile-oct.xlsx", t / "B" / "c.XLSX");
	fs::copy_file(docs / "plain.docx", t / "a.docx");
	fs::copy_file(docs / "encrypted-lo.odt", t / "b" / "x.odt");
	fs::copy_file(docs / "rc4-lo.xls", t / "b.xls");
	fs::copy_file(docs / "notes-utf16.txt", t / "notes.txt");
	if (posix_tree()) {
		fs::copy_file(docs / "rc4-lo.doc", t / "caf\xe9.doc");
		fs::copy_file(docs / "plain.pptx", t / "new\nline.pptx");
		fs::create_directory_symlink(".", t / "loop");
		fs::create_symlink("a.docx", t / "link.docx");
		EXPECT_EQ(mkfifo((t / "pipe.docx").c_str(), 0644), 0);
	}
}

// The lines that a walk of "t" gives, in order; with `all`, the text file too.
std::string tree_lines(const std::string &root, bool all = false)
{
	const std::string s = root.ends_with(sep()) ? root : root + sep();
	std::string out = s + "B" + sep() + "c.XLSX: encrypted (ooxml-agile)\n" + s +
			  "a.docx: regular\n" + s + "b" + sep() + "x.odt: encrypted (odf)\n" + s +
			  "b.xls: encrypted (xls-rc4)\n";
	if (posix_tree())
		out += s + "caf\xe9.doc: encrypted (doc-rc4)\n" + s + "new\\nline.pptx: regular\n";
	if (all)
		out += s + "notes.txt: unrecognized (" + unrecognized_format + ")\n";
	return out;
}

std::string tree_names(char end = '\n')
{
	std::string out;
	for (std::string p : {"t" + sep() + "B" + sep() + "c.XLSX", "t" + sep() + "b" + sep() + "x.odt",
			      "t" + sep() + "b.xls"})
		out += p + end;
	if (posix_tree())
		out += std::string("t/caf\xe9.doc") + end;
	return out;
}

// `text` with the CR before each LF dropped: standard error is a text stream
// on Windows.
std::string lf(std::string text)
{
	for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
		text.erase(at, 1);
	return text;
}

// The UTF-16LE bytes, with their byte-order mark, of the UTF-8 `text`,
// whose characters are all in the Basic Multilingual Plane.
std::string utf16le(const std::string &text)
{
	std::string out = "\xFF\xFE";
	for (std::size_t k = 0; k < text.size();) {
		const auto b = static_cast<unsigned char>(text[k]);
		unsigned u = b;
		std::size_t n = 1;
		if (b >= 0xE0)
			u = b & 0x0Fu, n = 3;
		else if (b >= 0xC0)
			u = b & 0x1Fu, n = 2;
		for (std::size_t j = 1; j < n; ++j)
			u = (u << 6) | (static_cast<unsigned char>(text[k + j]) & 0x3Fu);
		out += static_cast<char>(u & 0xFF);
		out += static_cast<char>(u >> 8);
		k += n;
	}
	return out;
}

struct Case {
	const char *what;
	std::vector<std::string> args;
	std::string out;
	int status;
	std::string input = ""; // standard input
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

std::vector<Case> cases()
{
	const std::string t = "t" + sep();
	// A name no file has: a Windows program's open refuses the control
	// characters that no Windows name may hold.
	const std::string no_such = windows_program() ? "Invalid argument" : "No such file or directory";
	return {
	    {"a walk in byte order, folders in their place, links and FIFOs skipped",
	     {"t"}, tree_lines("t"), 1},
	    {"a root with a trailing separator gets no second one", {"t" + sep()}, tree_lines("t"), 1},
	    // "//" parts an archive from its members: it never follows a PATH.
	    {"a root's trailing separators fold to one", {"t" + sep() + sep() + sep()}, tree_lines("t"), 1},
	    {"-l of a root with two trailing separators", {"-l", "t" + sep() + sep()}, tree_names(), 1},
	    {"-a checks every regular file; the marker in a text file is no encryption",
	     {"-a", "t"}, tree_lines("t", true), 1},
	    {"-l prints the encrypted paths alone", {"-l", "t"}, tree_names(), 1},
	    {"-l -0 ends each name in a zero byte", {"-l0", "t"}, tree_names('\0'), 1},
	    {"files named as arguments are checked whatever their extension",
	     {t + "a.docx", t + "notes.txt"},
	     t + "a.docx: regular\n" + t + "notes.txt: unrecognized (" + unrecognized_format + ")\n",
	     0},
	    {"a missing path is an error and the rest is still checked",
	     {"missing.docx", t + "b.xls"},
	     "missing.docx: error: No such file or directory\n" + t + "b.xls: encrypted (xls-rc4)\n",
	     2},
	    {"--list - reads names from standard input: CRLF, a mark, empty lines",
	     {"--list", "-"},
	     t + "a.docx: regular\n" + t + "b.xls: encrypted (xls-rc4)\n", 1,
	     "\xEF\xBB\xBF" + t + "a.docx\r\n\r\n\n" + t + "b.xls"},
	    {"-0 --list takes names that end in a zero byte",
	     {"-0", "--list", "-"},
	     t + "b.xls: encrypted (xls-rc4)\n" + t + "a.docx: regular\n", 1,
	     std::string(t + "b.xls") + '\0' + t + "a.docx" + '\0'},
	    {"a list in UTF-16LE with its mark, as PowerShell 5.1 writes",
	     {"--list", "-"},
	     t + "a.docx: regular\n" + t + "b.xls: encrypted (xls-rc4)\n", 1,
	     utf16le(t + "a.docx\r\n" + t + "b.xls\r\n")},
	    {"a zero byte in a name is shown as \\0, never written raw",
	     {"--list", "-"}, "a\\0b: error: name holds a zero byte\n", 2, std::string("a\0b\n", 4)},
	    {"a name's newline is shown as \\n: one file, one line, none forged",
	     {"-0", "--list", "-"},
	     "a\\nfake.xlsx: regular\\nz.xlsx: error: " + no_such + "\n", 2,
	     std::string("a\nfake.xlsx: regular\nz.xlsx") + '\0'},
	    {"CR, tab, ESC and a C1 control are escaped, a backslash and UTF-8 kept",
	     {"--list", "-"},
	     "r\\rx\\t\\x1B[2K\\xC2\\x9B\\caf\xC3\xA9.docx: error: " + no_such + "\n", 2,
	     "r\rx\t\x1B[2K\xC2\x9B\\caf\xC3\xA9.docx\n"},
	    {"a folder named in a list is not a regular file",
	     {"--list", "-"}, t + "b: error: not a regular file\n", 2, t + "b\n"},
	};
}

class Scans : public testing::TestWithParam<Case> {};

// Each command line gives its lines and its status, the same for one job,
// two, three, the default and the most; errors add a message on standard
// error.
TEST_P(Scans, PrintTheReport)
{
	const Case &c = GetParam();
	TempDir dir;
	make_tree(dir);
	for (const std::vector<std::string> &jobs : {std::vector<std::string>{"-j1"},
						     std::vector<std::string>{"--jobs", "2"},
						     std::vector<std::string>{"-j", "3"},
						     std::vector<std::string>{},
						     std::vector<std::string>{"-j", "256"}}) {
		std::vector<std::string> args = jobs;
		args.insert(args.end(), c.args.begin(), c.args.end());
		const Result r = run(dir.path(), {.args = args, .input = c.input});
		EXPECT_EQ(r.out, c.out) << c.what;
		EXPECT_EQ(r.status, c.status) << c.what;
		EXPECT_EQ(r.err.empty(), c.status != 2) << c.what << ": " << r.err;
	}
}

INSTANTIATE_TEST_SUITE_P(Trees, Scans, testing::ValuesIn(cases()));

// Wrong command lines exit with 2 and a hint to --help, writing nothing on
// standard output.
TEST(CommandLine, WrongOnesGiveStatusTwo)
{
	TempDir dir;
	const std::vector<std::vector<std::string>> wrong = {
	    {"--bogus", "t"}, {"-j", "0", "t"}, {"-j", "many", "t"}, {"-l", "--json", "t"},
	    {"-a"},           {"--list"},       {"--list", "x", "t"},
	};
	for (const auto &args : wrong) {
		const Result r = run(dir.path(), {.args = args});
		EXPECT_EQ(r.status, 2) << args[0];
		EXPECT_EQ(r.out, "") << args[0];
		EXPECT_NE(r.err.find("Try 'enccheck --help'"), std::string::npos) << r.err;
	}
}

// A UTF-16 list gives the same report as its UTF-8 form, a name outside
// ASCII included.
TEST(List, Utf16SameAsUtf8)
{
	TempDir dir;
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "\xC3\xA9t\xC3\xA9.xls");
	fs::copy_file(docs / "plain.docx", dir.path() / "plain.docx");
	const std::string names = "\xC3\xA9t\xC3\xA9.xls\r\nplain.docx\r\nmissing.docx\r\n";
	dir.write("utf8.txt", names);
	dir.write("utf16.txt", utf16le(names));
	const Result utf8 = run(dir.path(), {.args = {"--json", "--list", "utf8.txt"}});
	EXPECT_EQ(utf8.out.find("{\"path\":\"\xC3\xA9t\xC3\xA9.xls\",\"path_hex\":\"c3a974c3a92e786c73\","
				"\"verdict\":\"encrypted\""),
		  0u)
	    << utf8.out;
	const Result utf16 = run(dir.path(), {.args = {"--json", "--list", "utf16.txt"}});
	EXPECT_EQ(utf16.out, utf8.out);
	EXPECT_EQ(utf16.status, 2);
	EXPECT_EQ(utf16.err, utf8.err);
}

// On Windows a listed name that is not UTF-8 opens in the console's code
// page (437 under Wine in en_US: 0x82 is "\u00e9") and is reported as it
// opened, in UTF-8, as a walk of its folder reports it: the same record, so
// that a re-sweep of the list takes the walk's report again. A name that
// opens in no code page keeps its bytes.
TEST(List, ConsoleCodePageOnWindows)
{
	if (!windows_program())
		GTEST_SKIP() << "needs the Windows program";
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "\xC3\xA9.xls");
	const std::string list = "t\\\x82.xls\r\nt\\\x83.xls\r\n";
	const Result r = run(dir.path(), {.args = {"--list", "-"}, .input = list});
	// The name that opens in no code page keeps its bytes, its lone 0x83
	// shown escaped as any such byte is.
	EXPECT_EQ(r.out, "t\\\xC3\xA9.xls: encrypted (xls-rc4)\nt\\\\x83.xls: error: No such file or directory\n");
	EXPECT_EQ(r.status, 2);
	const Result walked = run(dir.path(), {.args = {"--json", "t"}});
	const Result listed = run(dir.path(), {.args = {"--json", "--list", "-"}, .input = "t\\\x82.xls\r\n"});
	EXPECT_EQ(listed.out, walked.out);
	const std::vector<nlohmann::json> objects = json_lines(listed.out);
	ASSERT_EQ(objects.size(), 1u);
	EXPECT_EQ(objects[0]["path"], "t\\\xC3\xA9.xls");
	EXPECT_EQ(objects[0]["path_hex"], hex("t\\\xC3\xA9.xls"));
	std::ofstream(dir.path() / "night1.json", std::ios::binary) << walked.out;
	const Result again = run(dir.path(), {.args = {"--since", "night1.json", "--json", "--list", "-"},
					      .input = "t\\\x82.xls\r\n"});
	const std::vector<nlohmann::json> reused = json_lines(again.out);
	ASSERT_EQ(reused.size(), 1u) << again.err;
	EXPECT_EQ(reused[0]["reused"], true);
}

// On Windows, whose command interpreter leaves wildcards to the program,
// '*' and '?' in a PATH's last component are expanded in byte order, one
// that matches nothing is an error, and '/' is printed as '\\'.
TEST(Windows, WildcardsAndSeparators)
{
	if (!windows_program())
		GTEST_SKIP() << "needs the Windows program";
	TempDir dir;
	make_tree(dir);
	const Result r = run(dir.path(), {.args = {"t/*.xls*", "t\\?.docx", "t/nothing*.doc"}});
	EXPECT_EQ(r.out, "t\\b.xls: encrypted (xls-rc4)\n"
			 "t\\a.docx: regular\n"
			 "t\\nothing*.doc: error: no file matches\n");
	EXPECT_EQ(r.status, 2);
	// Folders that match are walked, matched in either case as Windows names
	// are; a path given with '/' is printed with '\\'.
	EXPECT_EQ(run(dir.path(), {.args = {"t/?"}}).out,
		  "t\\B\\c.XLSX: encrypted (ooxml-agile)\nt\\b\\x.odt: encrypted (odf)\n");
	EXPECT_EQ(run(dir.path(), {.args = {"t/b/x.odt"}}).out, "t\\b\\x.odt: encrypted (odf)\n");
}

// Each wrong option value is named with what it should be; flags take no
// value, whatever it says.
TEST(CommandLine, WrongValuesSayWhatIsExpected)
{
	TempDir dir;
	make_tree(dir);
	const std::string jobs = "-j: expected a whole number from 1 to 256";
	const struct {
		std::vector<std::string> args;
		std::string message;
	} wrong[] = {
	    {{"-j", "0", "t"}, jobs},
	    {{"-j", "-1", "t"}, jobs},
	    {{"-j", "abc", "t"}, jobs},
	    {{"-j", "", "t"}, jobs},
	    {{"-j", "257", "t"}, jobs},
	    {{"-j", "3x", "t"}, jobs},
	    {{"-lj0", "t"}, jobs},
	    {{"t", "-j"}, jobs},
	    {{"--jobs", "0", "t"}, "--jobs: expected a whole number from 1 to 256"},
	    {{"--jobs=", "t"}, "--jobs: expected a whole number from 1 to 256"},
	    {{"t", "--jobs"}, "--jobs: expected a whole number from 1 to 256"},
	    {{"--list"}, "--list: expected a file name"},
	    {{"--list", ""}, "--list: expected a file name"},
	    {{"--names=no", "t"}, "--names: takes no value"},
	    {{"--names=false", "t"}, "--names: takes no value"},
	    {{"--progress=1", "t"}, "--progress: takes no value"},
	    {{"--json=0", "t"}, "--json: takes no value"},
	    {{"--version=1"}, "--version: takes no value"},
	    {{"--bogus", "t"}, "unknown option --bogus"},
	    // The scope of walks.
	    {{"t", "-E"}, "-E: expected a glob, such as .snapshot"},
	    {{"--exclude=", "t"}, "--exclude: expected a glob, such as .snapshot"},
	    {{"-E", "/", "t"}, "-E: expected a glob, such as .snapshot"},
	    {{"t", "--extension"}, "--extension: expected an extension, such as xlsx"},
	    {{"-e", ".", "t"}, "-e: expected an extension, such as xlsx"},
	    {{"-e", "a/b", "t"}, "-e: an extension holds no '/'"},
	    {{"-d", "0", "t"}, "-d: expected a whole number, 1 or more"},
	    {{"--max-depth", "-1", "t"}, "--max-depth: expected a whole number, 1 or more"},
	    {{"-d", "2x", "t"}, "-d: expected a whole number, 1 or more"},
	    {{"t", "-d"}, "-d: expected a whole number, 1 or more"},
	    {{"-x=1", "t"}, "-x: takes no value"},
	    {{"--follow=yes", "t"}, "--follow: takes no value"},
	    {{"-a", "-e", "txt", "t"}, "--all-files and --extension cannot be used together"},
	    {{"-x", "--list", "-"}, "--list and --one-file-system cannot be used together"},
	    {{"--list", "-", "-E", "tmp"}, "--list and --exclude cannot be used together"},
	    {{"-L", "--list", "-"}, "--list and --follow cannot be used together"},
	    // Standard input read by two options: the first would take it all.
	    {{"--list", "-", "--passwords", "-"}, "--list and --passwords cannot both read standard input"},
	    {{"--passwords", "-", "--exclude-from", "-", "t"},
	     "--passwords and --exclude-from cannot both read standard input"},
	    {{"--exclude-from=-", "--passwords=-", "t"},
	     "--passwords and --exclude-from cannot both read standard input"},
	    {{"--exclude-from", "-", "-E", "x", "--exclude-from", "-", "t"},
	     "--exclude-from cannot read standard input twice"},
	};
	for (const auto &w : wrong) {
		const Result r = run(dir.path(), {.args = w.args});
		EXPECT_EQ(r.status, 2) << w.args[0];
		EXPECT_EQ(r.out, "") << w.args[0];
		EXPECT_EQ(lf(r.err), "enccheck: " + w.message +
				     "\nTry 'enccheck --help' for more information.\n")
		    << w.args[0];
	}
	// The right values, and a flag's spelling after "--", which is a path.
	EXPECT_EQ(run(dir.path(), {.args = {"-j", "256", "t"}}).out, tree_lines("t"));
	EXPECT_EQ(run(dir.path(), {.args = {"--jobs=1", "t"}}).out, tree_lines("t"));
	const Result path = run(dir.path(), {.args = {"--", "--names=no"}});
	EXPECT_EQ(path.status, 2);
	EXPECT_EQ(path.out, "--names=no: error: No such file or directory\n");
	// A value joined by '=' in the last argument is there, not missing.
	EXPECT_EQ(run(dir.path(), {.args = {"t", "--exclude=b"}}).status, 1);
	EXPECT_EQ(run(dir.path(), {.args = {"t", "--max-depth=1"}}).status, 1);
	const Result since = run(dir.path(), {.args = {"--", "--since"}});
	EXPECT_EQ(since.out, "--since: error: No such file or directory\n") << since.err;
}

// --help and --version answer on standard output with status 0.
TEST(CommandLine, HelpAndVersion)
{
	TempDir dir;
	const Result help = run(dir.path(), {.args = {"--help"}});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("Usage: enccheck [OPTION]... PATH...\n", 0), 0u) << help.out;
	EXPECT_EQ(run(dir.path(), {.args = {"-h"}}).out, help.out);
	const Result version = run(dir.path(), {.args = {"--version"}});
	EXPECT_EQ(version.status, 0);
	EXPECT_EQ(version.out, "enccheck " ENCCHECK_VERSION "\n");
	if (windows_program())
		return;
	// Output that cannot be written is said, and is not success.
	for (const char *answer : {"--help", "--version"}) {
		const Result full = run(dir.path(), {.out = Out::full, .args = {answer}});
		EXPECT_EQ(full.status, 2) << answer;
		EXPECT_EQ(full.err, "enccheck: cannot write the output: No space left on device\n")
		    << answer;
	}
}

// Everything checked and nothing encrypted is status 0; an unreadable list
// and output that cannot be written are status 2.
TEST(ExitStatus, NoneEncryptedListUnreadableOutputFull)
{
	TempDir dir;
	make_tree(dir);
	const std::string a = "t" + sep() + "a.docx";
	EXPECT_EQ(run(dir.path(), {.args = {a}}).status, 0);
	const Result missing = run(dir.path(), {.args = {"--list", "nolist.txt"}});
	EXPECT_EQ(missing.status, 2);
	EXPECT_NE(missing.err.find("nolist.txt: No such file or directory"), std::string::npos)
	    << missing.err;
	if (!windows_program()) {
		const Result full = run(dir.path(), {.out = Out::full, .args = {"t"}});
		EXPECT_EQ(full.status, 2);
		EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
	}
}

// A run that checked no file says so on standard error and keeps status 0,
// in every form: an empty folder, a walk that -E or -e leave empty, an
// empty list. A run that checked one says nothing; a folder that cannot
// be read is said as such.
TEST(ExitStatus, EmptyRunSaysNoFileWasChecked)
{
	TempDir dir;
	make_tree(dir);
	fs::create_directory(dir.path() / "empty");
	dir.write("empty.txt", "");
	const std::vector<std::vector<std::string>> empty_runs = {
	    {"empty"},
	    {"-E", "**", "t"},
	    {"--json", "-E", "*", "t"},
	    {"--csv", "-e", "nothing", "t"},
	    {"-l", "-d", "1", "empty"},
	    {"-q", "empty"},
	    {"--list", "empty.txt"},
	    {"--summary", "empty"},
	};
	for (const std::vector<std::string> &args : empty_runs) {
		const Result r = run(dir.path(), {.args = args});
		const std::string what = args[0] + " " + args.back();
		EXPECT_EQ(r.status, 0) << what;
		EXPECT_TRUE(r.err.starts_with("enccheck: no file was checked\n") ||
			    r.err.starts_with("enccheck: no file was checked\r\n"))
		    << what << ": " << r.err;
	}
	const Result one = run(dir.path(), {.args = {"-E", "*.xls", "-d", "1", "t"}});
	EXPECT_EQ(one.err, "") << one.out;
	EXPECT_NE(one.out, "");
}

// Files of /proc, whose size the kernel gives as 0, named or walked, are
// read, never sought: one that gives bytes is no regular file, one that
// gives none is as empty as an empty file, which stays regular.
TEST(Walk, ProcFilesAreNotRegular)
{
	if (!posix_tree() || !fs::exists("/proc/self/status"))
		GTEST_SKIP() << "needs Linux's /proc";
	TempDir dir;
	dir.write("empty.xlsx", "");
	const Result r = run(dir.path(), {.args = {"/proc/self/status", "/proc/cpuinfo", "empty.xlsx"}});
	EXPECT_EQ(r.out, "/proc/self/status: error: not a regular file\n"
			 "/proc/cpuinfo: error: not a regular file\nempty.xlsx: unrecognized (empty file)\n");
	EXPECT_EQ(r.status, 2);
	const Result walked = run(dir.path(), {.args = {"-a", "/proc/self/net"}});
	EXPECT_EQ(walked.out.find("Invalid argument"), std::string::npos) << walked.out;
	EXPECT_NE(walked.out.find(": error: not a regular file"), std::string::npos) << walked.out;
}

// Once a write of the output fails, no more files are taken: with the names
// of 3000 encrypted files filling the failed output, the missing file
// listed after them is never checked, so never warned of.
TEST(ExitStatus, FailedOutputStopsTheRun)
{
	if (windows_program())
		GTEST_SKIP() << "needs /dev/full";
	TempDir dir;
	// A kind whose password check is a few hashes: thousands stay quick.
	dir.write("enc.xlsx", read_all(docs / "rc4-lo.xls"));
	std::string list;
	for (int k = 0; k < 3000; ++k)
		list += "enc.xlsx\n";
	dir.write("list.txt", list + "missing.xlsx\n");
	const Result r = run(dir.path(), {.out = Out::full, .args = {"-l", "--list", "list.txt"}});
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("missing.xlsx"), std::string::npos) << r.err;
}

// With -l, an encrypted file whose name holds a newline or an escape is
// still one line, its control characters escaped as in the line form; with
// -0 and in JSON the name keeps its bytes.
TEST(Names, ControlCharactersEscapedUnlessEndedByZero)
{
	if (!posix_tree())
		GTEST_SKIP() << "needs control characters in file names";
	TempDir dir;
	fs::create_directories(dir.path() / "t");
	const std::string forged = "t/a\nfake.xls", escape = "t/e\x1B[2K.xls";
	for (const std::string &name : {forged, escape})
		fs::copy_file(docs / "rc4-lo.xls", dir.path() / name);
	const Result names = run(dir.path(), {.args = {"-l", "t"}});
	EXPECT_EQ(names.out, "t/a\\nfake.xls\nt/e\\x1B[2K.xls\n");
	EXPECT_EQ(names.status, 1) << names.err;
	const Result zero = run(dir.path(), {.args = {"-l0", "t"}});
	EXPECT_EQ(zero.out, forged + '\0' + escape + '\0');
	const Result json = run(dir.path(), {.args = {"--json", "t"}});
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 2u) << json.out;
	EXPECT_EQ(objects[0]["path"], forged);
	EXPECT_EQ(objects[1]["path"], escape);
}

// Under a limit of 5 open files, which leaves two beside the standard
// streams, the crypto library starts before the walk takes them: an agile
// package is checked, where libgcrypt once aborted the run.
TEST(Walk, CryptoStartsWithinFiveOpenFiles)
{
	if (!posix_tree() || wrapped())
		GTEST_SKIP() << "needs the limit on the program itself";
#ifdef ENCCHECK_SANITIZED
	GTEST_SKIP() << "the sanitizers' runtime needs more files than the limit";
#endif
	TempDir dir;
	fs::create_directories(dir.path() / "t" / "d");
	fs::copy_file(docs / "agile-oct.xlsx", dir.path() / "t" / "d" / "c.xlsx");
	for (const rlim_t limit : {rlim_t{5}, rlim_t{6}}) {
		const Result r = run(dir.path(), {.args = {"t"}, .files_limit = limit});
		EXPECT_EQ(r.out, "t/d/c.xlsx: encrypted (ooxml-agile)\n") << limit << r.err;
		EXPECT_EQ(r.status, 1) << limit;
	}
}

// A tree 40 folders deep, a document at every level, is walked whole under
// an open-file limit of 12 and with the default jobs: the folders held open
// and the checks in flight stay within the limit.
TEST(Walk, DeepTreeWithinAFewOpenFiles)
{
	if (!posix_tree() || wrapped())
		GTEST_SKIP() << "needs the limit on the program itself";
	TempDir dir;
	const std::string plain = read_all(docs / "plain.xlsx");
	std::string path = "t";
	std::string want;
	for (int k = 0; k < 40; ++k) {
		fs::create_directories(dir.path() / path);
		dir.write(path + "/z.xlsx", plain);
		want.insert(0, path + "/z.xlsx: regular\n");
		path += "/d";
	}
	for (const rlim_t limit : {rlim_t{12}, rlim_t{0}}) {
		const Result r = run(dir.path(), {.args = {"t"}, .files_limit = limit});
		EXPECT_EQ(r.out, want) << limit;
		EXPECT_EQ(r.status, 0) << r.err;
	}
}

// A path longer than the system takes in one call, as -l prints it from a
// walk, is checked when listed: opened a component at a time, as the walk
// opens it, with the walk's verdict; --since takes its record again.
TEST(List, PathsPastTheSystemLimit)
{
	if (!posix_tree())
		GTEST_SKIP() << "POSIX paths";
	TempDir dir;
	const std::string name(200, 'd');
	const std::string agile = read_all(docs / "agile-oct.xlsx");
	int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(mkdirat(fd, "t", 0700), 0);
	std::string path = "t";
	for (int k = 0; k < 42; ++k) {
		const int next = openat(fd, k == 0 ? "t" : name.c_str(), O_RDONLY | O_DIRECTORY);
		close(fd);
		ASSERT_GE(next, 0);
		fd = next;
		if (k > 0)
			path += "/" + name;
		ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
	}
	const int file = openat(fd, "z.xlsx", O_WRONLY | O_CREAT, 0600);
	ASSERT_GE(file, 0);
	ASSERT_EQ(write(file, agile.data(), agile.size()), static_cast<ssize_t>(agile.size()));
	close(file);
	close(fd);
	const std::string deep = path + "/z.xlsx";
	ASSERT_GT(deep.size(), 8000u);

	const Result names = run(dir.path(), {.args = {"-l", "t"}});
	EXPECT_EQ(names.out, deep + "\n");
	const Result walked = run(dir.path(), {.args = {"--json", "t"}});
	const Result listed = run(dir.path(), {.args = {"--json", "--list", "-"}, .input = names.out});
	EXPECT_EQ(listed.out, walked.out);
	EXPECT_EQ(listed.status, 1) << listed.err;
	const std::vector<nlohmann::json> objects = json_lines(listed.out);
	ASSERT_EQ(objects.size(), 1u);
	EXPECT_EQ(objects[0]["kind"], "ooxml-agile");
	std::ofstream(dir.path() / "night1.json", std::ios::binary) << walked.out;
	const Result again = run(dir.path(), {.args = {"--since", "night1.json", "--json", "--list", "-"},
					      .input = names.out});
	const std::vector<nlohmann::json> reused = json_lines(again.out);
	ASSERT_EQ(reused.size(), 1u) << again.err;
	EXPECT_EQ(reused[0]["reused"], true);
	EXPECT_EQ(reused[0]["kind"], "ooxml-agile");
	// A component longer than a name may be is the system's error.
	const Result too_long = run(dir.path(), {.args = {"--list", "-"}, .input = path + "/" + std::string(300, 'x') + "/a.xlsx\n"});
	EXPECT_EQ(too_long.out, path + "/" + std::string(300, 'x') + "/a.xlsx: error: File name too long\n");
	ASSERT_EQ(std::system(("rm -rf '" + dir.path().string() + "'/t").c_str()), 0);
}

// The same depth with two folders beside each one on the way down, each
// holding a document, read ahead under limits that leave a few jobs, and
// many: every folder read ahead, on the way down and in the window, counts.
TEST(Walk, DeepTreeReadAheadWithinTheOpenFileLimit)
{
	if (!posix_tree() || wrapped())
		GTEST_SKIP() << "needs the limit on the program itself";
	TempDir dir;
	const std::string plain = read_all(docs / "plain.xlsx");
	// Each level holds d, e, f and z.xlsx, in that order: the levels below
	// come first, so the deepest level's lines come first.
	std::string path = "t";
	std::string expected;
	for (int k = 0; k < 40; ++k) {
		std::string lines;
		for (const char *name : {"/e/y.xlsx", "/f/y.xlsx", "/z.xlsx"}) {
			fs::create_directories((dir.path() / (path + name)).parent_path());
			dir.write(path + name, plain);
			lines += path + name + ": regular\n";
		}
		expected.insert(0, lines);
		path += "/d";
	}
	for (const rlim_t limit : {rlim_t{12}, rlim_t{40}, rlim_t{64}, rlim_t{100}, rlim_t{0}}) {
		for (const char *jobs : {"2", "64"}) {
			const Result r =
			    run(dir.path(), {.args = {"-j", jobs, "t"}, .files_limit = limit});
			EXPECT_EQ(r.out, expected) << limit << " files, -j " << jobs;
			EXPECT_EQ(r.status, 0) << r.err;
		}
	}
}

// A tree of 300 folders, a copy of a real document of each kind in most,
// gives the same report for any jobs, the lines of -j 1 in the order of a
// walk that reads one folder at a time.
TEST(Walk, SameReportForAnyJobs)
{
	TempDir dir;
	const std::vector<std::string> kinds = {"zipcrypto-zip.docx", "plain.docx", "encrypted-lo.odt",
						"rc4-lo.xls", "plain.pptx", "rc4-lo.doc"};
	std::vector<std::string> folders = {"t"};
	fs::create_directories(dir.path() / "t");
	std::size_t files = 0;
	for (std::size_t k = 1; k < 300; ++k) {
		// Every third one down from the last, the others beside one made
		// before: depth and width both.
		const std::string &up = k % 3 == 0 ? folders.back() : folders[k * 7 % folders.size()];
		const std::string p = up + "/" + (k % 2 == 0 ? "Sub " : "sub-") + std::to_string(k % 13) +
				      "." + std::to_string(k);
		fs::create_directories(dir.path() / p);
		folders.push_back(p);
		for (std::size_t f = 0; f < k % 4; ++f, ++files)
			fs::copy_file(docs / kinds[(k + f) % kinds.size()],
				      dir.path() / p / (std::to_string(f) + "-" + kinds[(k + f) % kinds.size()]));
	}
	const Result one = run(dir.path(), {.args = {"-j", "1", "t"}});
	EXPECT_EQ(static_cast<std::size_t>(std::count(one.out.begin(), one.out.end(), '\n')), files);
	EXPECT_EQ(one.status, 1) << one.err;
	for (const char *jobs : {"2", "5", "64", "256"}) {
		const Result r = run(dir.path(), {.args = {"-j", jobs, "t"}});
		EXPECT_EQ(r.out, one.out) << "-j " << jobs;
		EXPECT_EQ(r.status, 1) << r.err;
	}
}

// A FIFO named as an argument is an error at once, never a wait for a writer.
TEST(Walk, FifoArgumentDoesNotBlock)
{
	if (!posix_tree())
		GTEST_SKIP() << "FIFOs are POSIX";
	TempDir dir;
	make_tree(dir);
	const Result r = run(dir.path(), {.args = {"t/pipe.docx", "t/link.docx"}});
	EXPECT_EQ(r.out, "t/pipe.docx: error: not a regular file\nt/link.docx: regular\n");
	EXPECT_EQ(r.status, 2);
}

// A folder that cannot be read is an error line of its own, and the walk
// goes on past it.
TEST(Walk, UnreadableFolderIsReportedAndSkipped)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "needs to run as an unprivileged POSIX user";
	TempDir dir;
	fs::create_directories(dir.path() / "t" / "locked");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "locked" / "in.xls");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "z.docx");
	chmod((dir.path() / "t").c_str(), 0755);
	chmod((dir.path() / "t" / "locked").c_str(), 0);
	const Result r = run(dir.path(), {.unprivileged = true, .args = {"t"}});
	EXPECT_EQ(r.out, "t/locked: error: Permission denied\nt/z.docx: regular\n");
	EXPECT_EQ(r.status, 2);
	// The count at the end tells folders from files.
	EXPECT_EQ(r.err, "enccheck: 1 folder could not be read\n");
	const Result both =
	    run(dir.path(), {.unprivileged = true, .args = {"t", "missing.docx", "gone.xls"}});
	EXPECT_EQ(both.status, 2);
	EXPECT_EQ(both.err, "enccheck: 2 files could not be checked, 1 folder could not be read\n");
	// JSON and CSV say which record is the folder's.
	const Result json =
	    run(dir.path(), {.unprivileged = true, .args = {"--json", "t", "missing.docx"}});
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 3u) << json.out;
	EXPECT_EQ(objects[0]["path"], "t/locked");
	EXPECT_EQ(objects[0]["type"], "folder");
	EXPECT_EQ(objects[0]["error"], "Permission denied");
	EXPECT_EQ(objects[1]["type"], "file");
	EXPECT_EQ(objects[2]["type"], "file");
	EXPECT_EQ(objects[2]["verdict"], "error");
	const Result csv = run(dir.path(), {.unprivileged = true, .args = {"--csv", "t"}});
	EXPECT_NE(csv.out.find("t/locked,742f6c6f636b6564,error,,,,Permission denied,,,,,folder\r\n"), std::string::npos)
	    << csv.out;
}

// A file that is none of the formats read is unrecognized with its reason,
// in every form, never regular and never an error of the run: the exit
// status is that of the rest; --summary counts it, and a re-sweep takes it
// again. A plain ZIP archive and a compound file of no document are read
// as containers, and regular.
TEST(Unrecognized, SaidInEveryFormCountedAndTakenAgain)
{
	TempDir dir;
	const fs::path t = dir.path() / "t";
	fs::create_directory(t);
	std::ofstream(t / "empty.xlsx", std::ios::binary).close();
	std::ofstream(t / "noise.docx", std::ios::binary) << std::string("\x8f\x03random bytes\xff", 15);
	std::ofstream(t / "zeros.xls", std::ios::binary) << std::string(70000, '\0');
	fs::copy_file(docs / "plain.docx", t / "plain.docx");
	fs::copy_file(docs.parent_path() / "zip" / "plain-zip.zip", t / "plain.zip");
	const std::string why = unrecognized_format;

	const Result lines = run(dir.path(), {.args = {"--summary", "t"}});
	EXPECT_EQ(lines.out, shown("t/empty.xlsx") + ": unrecognized (empty file)\n" +
				 shown("t/noise.docx") + ": unrecognized (" + why + ")\n" +
				 shown("t/plain.docx") + ": regular\n" + shown("t/plain.zip") +
				 ": regular\n" + shown("t/zeros.xls") + ": unrecognized (" + why + ")\n");
	EXPECT_EQ(lines.status, 0);
	EXPECT_NE(lf(lines.err).find("Unrecognized: 3\nErrors: 0 (files 0, folders 0)\n"), std::string::npos)
	    << lines.err;
	// Five named: two read to a verdict, three of no format.
	EXPECT_NE(lf(lines.err).find("Files named: 5\nFiles checked: 2\n"), std::string::npos) << lines.err;

	// -l names none of them, and says nothing on standard error.
	const Result names = run(dir.path(), {.args = {"-l", "t"}});
	EXPECT_EQ(names.out, "");
	EXPECT_EQ(names.err, "");
	EXPECT_EQ(names.status, 0);

	const Result json = run(dir.path(), {.args = {"--json", "t"}});
	EXPECT_EQ(json.status, 0);
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 5u) << json.out;
	EXPECT_EQ(objects[0]["verdict"], "unrecognized");
	EXPECT_EQ(objects[0]["unrecognized"], "empty file");
	EXPECT_EQ(objects[0]["error"], nullptr);
	EXPECT_EQ(objects[0]["size"], 0);
	EXPECT_EQ(objects[1]["unrecognized"], why);
	EXPECT_EQ(objects[2]["verdict"], "regular");
	EXPECT_EQ(objects[2]["unrecognized"], nullptr);
	EXPECT_EQ(objects[4]["verdict"], "unrecognized");
	EXPECT_EQ(objects[4]["size"], 70000);

	const Result csv = run(dir.path(), {.args = {"--csv", "t/zeros.xls"}});
	EXPECT_NE(csv.out.find(",unrecognized,,,,,\"" + why + "\",70000,"), std::string::npos) << csv.out;

	// Taken again unopened, with its reason, from the report.
	{
		std::ofstream report(dir.path() / "night1.json", std::ios::binary);
		report << json.out;
	}
	const Result again = run(dir.path(), {.args = {"--since", "night1.json", "--summary", "t"}});
	EXPECT_EQ(again.out, lines.out);
	EXPECT_EQ(again.status, 0);
	EXPECT_NE(lf(again.err).find("Files opened: 0, reused: 5\n"), std::string::npos) << again.err;

	// Beside an encrypted file or an error, the status is theirs.
	fs::copy_file(docs / "rc4-lo.xls", t / "rc4.xls");
	EXPECT_EQ(run(dir.path(), {.args = {"t"}}).status, 1);
	EXPECT_EQ(run(dir.path(), {.args = {"t", "missing.docx"}}).status, 2);
}

// --json writes one object per line whose keys say the path (lossless in
// path_hex), the verdict, the kind and the error.
TEST(Json, ParsesBackLosslessly)
{
	TempDir dir;
	make_tree(dir);
	const Result r = run(dir.path(), {.args = {"--json", "t", "missing.docx"}});
	EXPECT_EQ(r.status, 2);
	std::istringstream lines(r.out);
	std::vector<nlohmann::ordered_json> objects;
	for (std::string line; std::getline(lines, line);)
		objects.push_back(nlohmann::ordered_json::parse(line));
	ASSERT_EQ(objects.size(), posix_tree() ? 7u : 5u);
	for (const auto &o : objects) {
		std::vector<std::string> keys;
		for (const auto &item : o.items())
			keys.push_back(item.key());
		EXPECT_EQ(keys, (std::vector<std::string>{"path", "path_hex", "verdict", "kind",
							  "password", "default_password", "error",
							  "unrecognized", "size", "mtime", "owner",
							  "type"}));
		const std::string verdict = o["verdict"];
		EXPECT_EQ(o["kind"].is_string(), verdict == "encrypted");
		EXPECT_EQ(o["password"].is_string(), verdict == "encrypted");
		EXPECT_EQ(o["default_password"].is_string(), o["password"] == "default");
		EXPECT_EQ(o["error"].is_string(), verdict == "error");
		EXPECT_EQ(o["unrecognized"].is_string(), verdict == "unrecognized");
		EXPECT_EQ(o["type"], "file");
	}
	EXPECT_EQ(objects[0]["path"], "t" + sep() + "B" + sep() + "c.XLSX");
	EXPECT_EQ(objects[0]["path_hex"], hex("t" + sep() + "B" + sep() + "c.XLSX"));
	EXPECT_EQ(objects[0]["kind"], "ooxml-agile");
	EXPECT_EQ(objects.back()["error"], "No such file or directory");
	if (posix_tree()) {
		// A byte that is not UTF-8 becomes U+FFFD in "path", not in "path_hex".
		EXPECT_EQ(objects[4]["path"], "t/caf\xEF\xBF\xBD.doc");
		EXPECT_EQ(objects[4]["path_hex"], hex("t/caf\xe9.doc"));
		EXPECT_EQ(objects[5]["path"], "t/new\nline.pptx");
	}
}

// Every real document of the fixture folder gets the verdict that its list
// of kinds gives, as the tools that wrote it and its structure say.
TEST(RealDocuments, EveryKindAsListed)
{
	std::ifstream tsv(docs / "kinds.tsv");
	std::string expected;
	for (std::string line; std::getline(tsv, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		const auto tab = line.find('\t');
		const auto tab2 = line.find('\t', tab + 1);
		expected += docs.string() + sep() + line.substr(0, tab) + ": " +
			    line.substr(tab + 1, tab2 - tab - 1) + "\n";
	}
	ASSERT_FALSE(expected.empty());
	TempDir dir;
	std::vector<std::string> args;
	std::istringstream names(expected);
	std::string shown; // on Windows the paths are printed with '\\' alone
	for (std::string line; std::getline(names, line);) {
		args.push_back(line.substr(0, line.find(": ")));
		std::string path = args.back();
		if (windows_program())
			std::replace(path.begin(), path.end(), '/', '\\');
		shown += path + line.substr(line.find(": ")) + "\n";
	}
	const Result r = run(dir.path(), {.args = args});
	EXPECT_EQ(r.out, shown);
	EXPECT_EQ(r.status, 1);
}

// The encrypted PDF fixtures: the file and whether qpdf says it needs a
// password.
std::vector<std::pair<std::string, bool>> encrypted_pdfs()
{
	std::vector<std::pair<std::string, bool>> out;
	for (const FixtureRow &row : fixture_rows())
		if (row.encrypted == "yes")
			out.emplace_back(row.file, row.requires_password == "yes");
	return out;
}

// A folder "p" in `dir` with every PDF fixture, walked by default.
void copy_pdfs(const TempDir &dir)
{
	fs::create_directory(dir.path() / "p");
	for (const FixtureRow &row : fixture_rows())
		fs::copy_file(pdfs / row.file, dir.path() / "p" / row.file);
}

// Every real PDF, found by a walk, gets the verdict of its table and opens
// without a password exactly when qpdf says it needs none, in lines and in
// JSON; marker-text-qpdf.pdf, whose page spells /Encrypt, is regular.
TEST(RealPdfs, EveryFileAgreesWithQpdf)
{
	std::vector<FixtureRow> rows = fixture_rows();
	ASSERT_GE(rows.size(), 20u);
	std::sort(rows.begin(), rows.end(),
		  [](const FixtureRow &a, const FixtureRow &b) { return a.file < b.file; });
	TempDir dir;
	copy_pdfs(dir);
	std::string expected;
	for (const FixtureRow &row : rows) {
		std::string verdict = row.verdict;
		if (row.requires_password == "no")
			verdict.insert(verdict.size() - 1, ", opens without a password");
		expected += "p" + sep() + row.file + ": " + verdict + "\n";
	}
	const Result lines = run(dir.path(), {.args = {"p"}});
	EXPECT_EQ(lines.out, expected);
	EXPECT_EQ(lines.status, 1);
	EXPECT_EQ(lines.err, "");

	const Result json = run(dir.path(), {.args = {"--json", "p"}});
	EXPECT_EQ(json.status, 1);
	std::istringstream in(json.out);
	std::size_t k = 0;
	for (std::string line; std::getline(in, line); ++k) {
		ASSERT_LT(k, rows.size());
		const FixtureRow &row = rows[k];
		SCOPED_TRACE(row.file);
		const auto o = nlohmann::json::parse(line);
		EXPECT_EQ(o["path"], "p" + sep() + row.file);
		const bool encrypted = row.encrypted == "yes";
		EXPECT_EQ(o["verdict"], encrypted ? "encrypted" : "regular");
		if (!encrypted) {
			EXPECT_TRUE(o["kind"].is_null());
			EXPECT_TRUE(o["password"].is_null());
			continue;
		}
		// "encrypted (KIND)"
		EXPECT_EQ(o["kind"], row.verdict.substr(11, row.verdict.size() - 12));
		if (row.requires_password == "yes") {
			EXPECT_EQ(o["password"], "required");
			EXPECT_TRUE(o["default_password"].is_null());
		} else {
			EXPECT_EQ(row.requires_password, "no");
			EXPECT_EQ(o["password"], "default");
			EXPECT_EQ(o["default_password"], "");
		}
	}
	EXPECT_EQ(k, rows.size());
}

// --locked counts a PDF that opens without a password as not locked: in
// the exit status and in the names of -l.
TEST(RealPdfs, LockedLeavesOutThoseThatOpenWithoutAPassword)
{
	TempDir dir;
	fs::create_directory(dir.path() / "p");
	std::string locked_names;
	for (const auto &[file, needs] : encrypted_pdfs()) {
		if (needs && !locked_names.empty())
			continue;
		fs::copy_file(pdfs / file, dir.path() / "p" / file);
		if (needs)
			locked_names = "p" + sep() + file + "\n";
	}
	fs::copy_file(pdfs / "plain-gs.pdf", dir.path() / "p" / "plain-gs.pdf");
	ASSERT_FALSE(locked_names.empty());
	const Result all = run(dir.path(), {.args = {"-l", "p"}});
	EXPECT_EQ(all.status, 1);
	EXPECT_GT(all.out.size(), locked_names.size());
	const Result locked = run(dir.path(), {.args = {"-l", "--locked", "p"}});
	EXPECT_EQ(locked.out, locked_names);
	EXPECT_EQ(locked.status, 1);
	fs::remove(dir.path() / "p" / locked_names.substr(2, locked_names.size() - 3));
	const Result none = run(dir.path(), {.args = {"--locked", "p"}});
	EXPECT_EQ(none.status, 0) << none.out;
	EXPECT_NE(none.out.find("opens without a password"), std::string::npos);
}

// An encrypted PDF cut short is encrypted or an error, never regular,
// wherever it is cut.
TEST(RealPdfs, TruncatedEncryptedFileIsNeverRegular)
{
	TempDir dir;
	fs::create_directory(dir.path() / "cut");
	std::size_t files = 0;
	for (const auto &[file, needs] : encrypted_pdfs()) {
		const std::string f = read_all(pdfs / file);
		for (std::size_t keep : {f.size() - 1, f.size() - 40, f.size() - 600, f.size() / 2,
					 f.size() / 5, std::size_t{700}}) {
			if (keep >= f.size())
				continue;
			std::ofstream(dir.path() / "cut" / (std::to_string(keep) + "-" + file),
				      std::ios::binary)
			    << f.substr(0, keep);
			++files;
		}
	}
	const Result r = run(dir.path(), {.args = {"--json", "cut"}});
	std::istringstream in(r.out);
	std::size_t k = 0;
	for (std::string line; std::getline(in, line); ++k) {
		const auto o = nlohmann::json::parse(line);
		EXPECT_NE(o["verdict"], "regular") << o["path"];
	}
	EXPECT_EQ(k, files);
	EXPECT_NE(r.status, 0);
}

// The ZIP archives and repacked OpenDocument files of tests/data/zip, walked
// by the default extensions, get the verdicts that kinds.tsv beside them
// lists, and the JSON says every encrypted archive needs a password.
TEST(RealArchives, EveryKindAsListed)
{
	const fs::path zips = docs.parent_path() / "zip";
	std::ifstream tsv(zips / "kinds.tsv");
	std::vector<std::string> lines;
	for (std::string line; std::getline(tsv, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		const auto tab = line.find('\t');
		const auto tab2 = line.find('\t', tab + 1);
		lines.push_back(shown(zips.string()) + sep() + line.substr(0, tab) + ": " +
				line.substr(tab + 1, tab2 - tab - 1) + "\n");
	}
	ASSERT_EQ(lines.size(), 15u);
	std::sort(lines.begin(), lines.end());
	std::string expected;
	for (const std::string &l : lines)
		expected += l;
	TempDir dir;
	const Result r = run(dir.path(), {.args = {zips.string()}});
	EXPECT_EQ(r.out, expected);
	EXPECT_EQ(r.status, 1);

	const Result json = run(dir.path(), {.args = {"--json", zips.string()}});
	std::istringstream out(json.out);
	int archives = 0;
	for (std::string line; std::getline(out, line);) {
		const nlohmann::json o = nlohmann::json::parse(line);
		if (o["kind"] == "zip" || o["kind"] == "zip-aes") {
			EXPECT_EQ(o["password"], "required") << line;
			++archives;
		}
	}
	EXPECT_EQ(archives, 9);
}

// A central directory that calls an entry encrypted where its local header
// does not (the flag cleared in the header of an entry that zip -P added)
// is damage: a reader that trusts the header would open it as plain.
TEST(RealArchives, EncryptedInTheDirectoryAloneIsDamage)
{
	const fs::path file = docs.parent_path() / "zip-damaged" / "flag-only-in-directory.xlsx";
	TempDir dir;
	const Result r = run(dir.path(), {.args = {file.string()}});
	EXPECT_EQ(r.out, shown(file.string()) +
			     ": error: damaged ZIP package: an encrypted entry's local file header "
			     "contradicts the central directory (encryption flag)\n");
	EXPECT_EQ(r.status, 2);
}

// 7z and RAR archives are walked by their extensions and their volumes'
// names: encrypted entries and encrypted names each with their kind and
// "required", a later volume that holds nothing encrypted regular, a split
// 7z archive an error for each volume.
TEST(RealArchives, SevenZipAndRarByExtension)
{
	const fs::path sevens = docs.parent_path() / "7z";
	TempDir dir;
	const fs::path t = dir.path() / "t";
	fs::create_directories(t);
	for (const char *name : {"aes.7z", "aes-names.7z", "plain.7z", "split-aes.7z.001", "split-aes.7z.002"})
		fs::copy_file(sevens / name, t / name);
	auto write = [&](const char *name, const std::string &bytes) {
		std::ofstream(t / name, std::ios::binary) << bytes;
	};
	const std::vector<RarEntry> partly = {{"notes.txt", "draft\n"}, {"key.txt", "under the mat\n", true}};
	RarLayout hidden;
	hidden.encrypted_headers = true;
	RarLayout later;
	later.volume = true;
	later.first_volume = false;
	write("locked.rar", rar5_archive(partly));
	write("names.part1.rar", rar4_archive(partly, hidden));
	write("old.r00", rar4_archive({{"notes.txt", "draft\n"}}, later));
	// Not walked: neither an archive's extension nor a volume's.
	write("old.7z.txt", rar4_archive(partly));

	const std::string p = shown("t") + sep();
	const Result r = run(dir.path(), {.args = {"t"}});
	EXPECT_EQ(r.out, p + "aes-names.7z: encrypted (7z-aes-names)\n" + p + "aes.7z: encrypted (7z-aes)\n" + p +
			     "locked.rar: encrypted (rar5)\n" + p + "names.part1.rar: encrypted (rar4-names)\n" + p +
			     "old.r00: regular\n" + p + "plain.7z: regular\n" + p +
			     "split-aes.7z.001: error: split 7z archive: its end header is in its last volume, which "
			     "is not read\n" +
			     p + "split-aes.7z.002: error: volume 2 of a split 7z archive: a volume alone cannot be "
				 "checked\n");
	EXPECT_EQ(r.status, 2);

	const Result json = run(dir.path(), {.args = {"--json", "t"}});
	std::istringstream out(json.out);
	std::map<std::string, std::string> kinds;
	for (std::string line; std::getline(out, line);) {
		const nlohmann::json o = nlohmann::json::parse(line);
		if (o["verdict"] == "encrypted") {
			EXPECT_EQ(o["password"], "required") << line;
			kinds[o["kind"]] = o["path"];
		}
	}
	EXPECT_EQ(kinds.size(), 4u);
	EXPECT_TRUE(kinds.contains("rar4-names"));
}

// --progress draws a status line on a terminal and erases it at the end;
// when standard error is no terminal it writes nothing there.
TEST(Progress, OnlyOnATerminal)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "script(1) gives a POSIX program its terminal";
	TempDir dir;
	make_tree(dir);
	const Result plain = run(dir.path(), {.args = {"--progress", "-l", "t"}});
	EXPECT_EQ(plain.err, "");
	EXPECT_EQ(plain.out, tree_names());

	// script(1) runs the program on a pseudo-terminal and copies what it
	// writes there to its own output.
	TempDir sink;
	const std::string program = fs::absolute(env_words("ENCCHECK_PROGRAM")[0]).string();
	const Result r = run_words(dir.path(),
				   {"script", "-qec", program + " --progress -l t 2>&1 >names.txt",
				    "/dev/null"},
				   sink);
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find(" checked, "), std::string::npos) << r.out;
	EXPECT_NE(r.out.find(" files/s"), std::string::npos) << r.out;
	EXPECT_TRUE(r.out.ends_with("\r\033[K")) << r.out;
	EXPECT_EQ(read_all(dir.path() / "names.txt"), tree_names());
}

void write_file(const fs::path &p, const std::string &bytes)
{
	std::ofstream(p, std::ios::binary) << bytes;
}

// Synthetic files of the kinds that no tool here writes, built from the
// format documents by verifier_writer.h, with what they should answer.
struct Synthetic {
	const char *name;
	std::string bytes;
	const char *kind;
	const char *password;
};

std::vector<Synthetic> synthetic_files()
{
	const std::u16string_view vs = excel_default_password.utf16;
	const std::u16string_view pp = powerpoint_default_password.utf16;
	auto session = [](std::u16string_view password) {
		return crypt_session(cryptoapi_header(password, 128, counting(16, 1), counting(16, 2)));
	};
	// Rights management: the transform storage that names it.
	CfbWriter irm;
	const std::uint32_t spaces = irm.storage("\x06" "DataSpaces");
	const std::uint32_t info = irm.storage("TransformInfo", spaces);
	irm.storage("DRMEncryptedTransform", info);
	irm.stream("EncryptedPackage", le32_bytes(9000) + le32_bytes(0) + std::string(9000, 'Z'));
	// Agile encryption with the older ciphers that the format allows.
	auto agile = [](std::u16string_view password, const char *cipher, crypto::BlockCipher id,
			std::uint32_t bits, const char *hash, crypto::Hash hash_id) {
		AgileParams p;
		p.cipher = cipher;
		p.cipher_id = id;
		p.key_bits = bits;
		p.hash = hash;
		p.hash_id = hash_id;
		p.spin = 100;
		CfbWriter w;
		w.stream("EncryptionInfo", agile_info(password, p));
		w.stream("EncryptedPackage",
			 agile_package(p, zip_head({"[Content_Types].xml", "xl/workbook.xml"})));
		return w.build();
	};
	return {
	    {"s-agile-3des-vs.xlsx", agile(vs, "3DES", crypto::BlockCipher::des3, 192, "SHA1", crypto::Hash::sha1),
	     "ooxml-agile", "default"},
	    {"s-agile-rc2-other.xlsx",
	     agile(u"enccheck", "RC2", crypto::BlockCipher::rc2, 128, "MD5", crypto::Hash::md5), "ooxml-agile",
	     "required"},
	    {"s-agile-des-other.docx",
	     agile(u"enccheck", "DES", crypto::BlockCipher::des, 64, "SHA384", crypto::Hash::sha384), "ooxml-agile",
	     "required"},
	    {"s-cryptoapi-vs.xls", xls_with_filepass(cryptoapi_filepass(vs)), "xls-cryptoapi", "default"},
	    {"s-cryptoapi-other.xls", xls_with_filepass(cryptoapi_filepass(u"enccheck")), "xls-cryptoapi",
	     "required"},
	    {"s-xor-vs.xls", xls_with_filepass(xor_filepass(vs)), "xls-xor", "default"},
	    {"s-cryptoapi-default.ppt", ppt_with_crypt_session(session(pp)), "ppt-cryptoapi", "default"},
	    {"s-cryptoapi-other.ppt", ppt_with_crypt_session(session(u"enccheck")), "ppt-cryptoapi", "required"},
	    {"s-irm.docx", irm.build(), "ooxml-irm", "key"},
	};
}

// --json gives, for every real document and every synthetic one, whether it
// needs a password: "required" for those saved with "enccheck", "default"
// with the built-in password named for Excel's workbooks saved with
// "VelvetSweatshop" and PowerPoint's presentations with theirs, "unknown"
// for rights management, and null for regular files. Under Wine the Windows
// build must give the same objects.
TEST(RealDocuments, PasswordAnswersInJson)
{
	// The encrypted real documents whose application opens them without a
	// password; every other encrypted one needs one.
	const std::map<std::string, std::string> opens = {
	    {"vs-rc4-lo.xls", "VelvetSweatshop"},     {"protected-lo.xls", "VelvetSweatshop"},
	    {"vs-standard-lo.xlsx", "VelvetSweatshop"}, {"vs-agile-oct.xlsx", "VelvetSweatshop"},
	    {"vs-wrapped-oct.xls", "VelvetSweatshop"},
	};
	TempDir dir;
	std::vector<std::string> args = {"--json"};
	std::map<std::string, std::pair<std::string, nlohmann::json>> want; // path: kind, password
	std::ifstream tsv(docs / "kinds.tsv");
	for (std::string line; std::getline(tsv, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		const std::string name = line.substr(0, line.find('\t'));
		const std::string path = (docs / name).string();
		const bool encrypted = line.find("\tencrypted (") != std::string::npos;
		args.push_back(path);
		want[shown(path)] = {"", encrypted ? (opens.contains(name) ? "default" : "required") : nlohmann::json()};
	}
	ASSERT_GT(want.size(), opens.size());
	for (const Synthetic &f : synthetic_files()) {
		write_file(dir.path() / f.name, f.bytes);
		args.push_back(f.name);
		want[f.name] = {f.kind, f.password};
	}
	const Result r = run(dir.path(), {.args = args});
	EXPECT_EQ(r.status, 1) << r.err;
	const std::vector<nlohmann::json> objects = json_lines(r.out);
	ASSERT_EQ(objects.size(), want.size());
	std::size_t defaults = 0;
	for (const nlohmann::json &o : objects) {
		const std::string path = o["path"];
		ASSERT_TRUE(want.contains(path)) << path;
		const auto &[kind, password] = want[path];
		EXPECT_EQ(o["password"], password) << path;
		if (!kind.empty()) {
			EXPECT_EQ(o["kind"], kind) << path;
		}
		const std::string name = path.substr(path.find_last_of("/\\") + 1);
		nlohmann::json text;
		if (password == "default")
			text = opens.contains(name) || name.ends_with(".xls") || name.ends_with(".xlsx")
				       ? "VelvetSweatshop"
				       : "/01Hannes Ruescher/01";
		EXPECT_EQ(o["default_password"], text) << path;
		defaults += password == "default";
	}
	EXPECT_EQ(defaults, opens.size() + 4);
}

// A tree with a file that opens without a password and one that needs one:
// with --locked only the second counts as encrypted, for -l, the exit status
// and JSON's exit status alike, while the lines still show both; without it
// both count.
TEST(Locked, CountsOnlyTheFilesThatNeedAPassword)
{
	TempDir dir;
	fs::create_directories(dir.path() / "both");
	fs::create_directories(dir.path() / "open");
	fs::copy_file(docs / "vs-rc4-lo.xls", dir.path() / "both" / "a.xls");
	fs::copy_file(docs / "agile-oct.docx", dir.path() / "both" / "b.docx");
	fs::copy_file(docs / "vs-agile-oct.xlsx", dir.path() / "open" / "c.xlsx");
	fs::copy_file(docs / "plain.docx", dir.path() / "open" / "d.docx");
	const std::string a = "both" + sep() + "a.xls", b = "both" + sep() + "b.docx";
	const std::string c = "open" + sep() + "c.xlsx", d = "open" + sep() + "d.docx";
	const std::string a_line = a + ": encrypted (xls-rc4, opens without a password)\n";
	const std::string b_line = b + ": encrypted (ooxml-agile)\n";
	const std::string c_line = c + ": encrypted (ooxml-agile, opens without a password)\n";
	const std::string d_line = d + ": regular\n";
	struct Case {
		std::vector<std::string> args;
		std::string out;
		int status;
	};
	const Case cases[] = {
	    {{"both"}, a_line + b_line, 1},
	    {{"--locked", "both"}, a_line + b_line, 1},
	    {{"-l", "both"}, a + "\n" + b + "\n", 1},
	    {{"-l", "--locked", "both"}, b + "\n", 1},
	    {{"open"}, c_line + d_line, 1},
	    {{"--locked", "open"}, c_line + d_line, 0},
	    {{"-l", "open"}, c + "\n", 1},
	    {{"--locked", "-l", "open"}, "", 0},
	    {{"--locked", "-l0", "open", "both"}, b + '\0', 1},
	};
	for (const Case &k : cases) {
		const Result r = run(dir.path(), {.args = k.args});
		EXPECT_EQ(r.out, k.out) << k.args[0] << " " << k.args.back();
		EXPECT_EQ(r.status, k.status) << k.args[0] << " " << k.args.back();
		EXPECT_EQ(r.err, "");
	}
	const Result json = run(dir.path(), {.args = {"--json", "--locked", "open"}});
	EXPECT_EQ(json.status, 0);
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 2u);
	EXPECT_EQ(objects[0]["password"], "default");
	EXPECT_EQ(objects[0]["default_password"], "VelvetSweatshop");
	EXPECT_EQ(objects[1]["password"], nullptr);
}

// A run of the program that the test signals while it runs: started in
// `dir` with `args`, its standard output and error in files of `sink`.
struct Running {
	pid_t pid = -1;
	std::string out, err;

	Running(const TempDir &dir, const std::vector<std::string> &args, const TempDir &sink)
	    : out((sink.path() / "out").string()), err((sink.path() / "err").string())
	{
		std::vector<std::string> words = {
		    fs::absolute(env_words("ENCCHECK_PROGRAM")[0]).string()};
		words.insert(words.end(), args.begin(), args.end());
		std::vector<char *> argv;
		for (auto &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		pid = fork();
		if (pid == 0) {
			dup2(open("/dev/null", O_RDONLY), 0);
			dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
			dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
			if (chdir(dir.path().c_str()) == 0)
				execv(argv[0], argv.data());
			_exit(127);
		}
	}

	// Waits up to ten seconds for the end; returns the wait status, or -1
	// after killing a program that did not end.
	int wait()
	{
		for (int k = 0; k < 1000; ++k) {
			int status = 0;
			if (waitpid(pid, &status, WNOHANG) == pid)
				return status;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		return -1;
	}
};

// Writes `text` whole to the descriptor `fd`.
void write_all(int fd, const std::string &text)
{
	ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// On SIGINT or SIGTERM the scanner takes no more names from its list, writes
// the whole objects of the files taken before, in order, and exits with 130
// or 143. The list is a FIFO that stays open: the scanner has read a part of
// it and waits for more when the signal comes.
TEST(Interrupt, StopsWithWholeRecordsInOrder)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "signals a POSIX program directly";
	for (const int sig : {SIGINT, SIGTERM}) {
		TempDir dir, sink;
		fs::copy_file(docs / "plain.docx", dir.path() / "plain.docx");
		fs::copy_file(docs / "rc4-lo.xls", dir.path() / "rc4.xls");
		ASSERT_EQ(mkfifo((dir.path() / "list").c_str(), 0600), 0);
		Running run(dir, {"--json", "--list", "list"}, sink);
		const int fifo = open((dir.path() / "list").c_str(), O_WRONLY);
		ASSERT_GE(fifo, 0);
		std::vector<std::string> names;
		std::string before;
		for (int k = 0; k < 1000; ++k) {
			names.push_back(k % 3 == 0 ? "rc4.xls" : "plain.docx");
			before += names.back() + "\n";
		}
		write_all(fifo, before);
		// Until the program has read the list so far, however busy the
		// machine: the names it took before the signal must be written.
		for (int waited = 0, unread = 1; unread > 0 && waited < 1000; ++waited) {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			if (ioctl(fifo, FIONREAD, &unread) != 0)
				unread = 0;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		kill(run.pid, sig);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		std::string after;
		for (int k = 0; k < 1000; ++k)
			after += "after the signal.docx\n";
		// The program may have ended already and closed the list: a write
		// then fails with EPIPE, which this test must outlive.
		const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
		const ssize_t wrote = write(fifo, after.data(), after.size());
		EXPECT_TRUE(wrote == static_cast<ssize_t>(after.size()) || (wrote < 0 && errno == EPIPE))
		    << wrote;
		std::signal(SIGPIPE, old_pipe);
		close(fifo);
		const int status = run.wait();
		ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
		EXPECT_EQ(WEXITSTATUS(status), sig == SIGINT ? 130 : 143);
		const std::string out = read_all(run.out);
		ASSERT_TRUE(out.ends_with("\n")) << out;
		std::istringstream lines(out);
		std::size_t k = 0;
		for (std::string line; std::getline(lines, line); ++k) {
			const auto j = nlohmann::json::parse(line);
			ASSERT_LT(k, names.size()) << line;
			EXPECT_EQ(j["path"], names[k]);
			EXPECT_EQ(j["verdict"], k % 3 == 0 ? "encrypted" : "regular");
		}
		EXPECT_GT(k, 0u) << "the names read before the signal were not written";
		EXPECT_EQ(read_all(run.err), "") << sig;
	}
}

// A second signal ends the program at once, while it still waits on its list.
TEST(Interrupt, SecondSignalEndsAtOnce)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "signals a POSIX program directly";
#if defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "ThreadSanitizer holds signals back until a blocking read returns";
#endif
	TempDir dir, sink;
	ASSERT_EQ(mkfifo((dir.path() / "list").c_str(), 0600), 0);
	Running run(dir, {"--list", "list"}, sink);
	const int fifo = open((dir.path() / "list").c_str(), O_WRONLY);
	ASSERT_GE(fifo, 0);
	write_all(fifo, "a.docx\n");
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	// The first asks it to stop; it still waits for the rest of the list.
	kill(run.pid, SIGINT);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	kill(run.pid, SIGINT);
	const int status = run.wait();
	close(fifo);
	ASSERT_TRUE(WIFSIGNALED(status)) << status;
	EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// Writes to `dir` `count` copies of tests/data/docs/agile-oct.xlsx, a00.xlsx
// on, each with another password key encryptor's salt (the first two of its
// base64 characters), so that no key derived for one serves another;
// returns their names.
std::vector<std::string> salted_agile_copies(const TempDir &dir, int count)
{
	const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	const std::string workbook = read_all(docs / "agile-oct.xlsx");
	std::size_t at = workbook.find("saltValue=\"", workbook.find("encryptedKey"));
	EXPECT_NE(at, std::string::npos);
	at += std::string("saltValue=\"").size();
	std::vector<std::string> names;
	for (int k = 0; k < count; ++k) {
		std::string copy = workbook;
		copy[at] = digits[static_cast<std::size_t>(k) % 64];
		copy[at + 1] = digits[static_cast<std::size_t>(k) / 64 % 64];
		names.push_back("a" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".xlsx");
		std::ofstream(dir.path() / names.back(), std::ios::binary) << copy;
	}
	return names;
}

// The first SIGINT or SIGTERM, and -q's first encrypted file, stop the
// banks' tries in flight, not only the taking of names: the run ends soon
// after, where each of the agile workbooks taken (a bank of 1,000 wrong
// passwords, 100,000 SHA-512 rounds a try) would keep it seconds more, and
// the several taken would keep it past Running::wait's ten seconds. What
// it writes is the records before in order, whole, and never one whose
// bank was cut short (its answer would say "unknown").
TEST(Interrupt, StopsTheBanksInFlight)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "signals a POSIX program directly";
	TempDir dir;
	std::string bank;
	for (int k = 0; k < 1000; ++k)
		bank += "wrong " + std::to_string(k) + "\n";
	std::ofstream(dir.path() / "bank.txt", std::ios::binary) << bank;
	fs::copy_file(docs / "plain.docx", dir.path() / "plain.docx");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "rc4.xls");
	std::vector<std::string> agile = salted_agile_copies(dir, 16);
	struct Case {
		int sig; // 0: none, -q stops the run
		std::vector<std::string> first; // the names before the workbooks
		int status;
	};
	const std::vector<Case> cases = {
	    {SIGINT, {"plain.docx", "plain.docx", "rc4.xls"}, 130},
	    {SIGTERM, {"plain.docx", "rc4.xls"}, 143},
	    {0, {"plain.docx", "rc4.xls"}, 1},
	};
	for (const Case &c : cases) {
#if defined(__SANITIZE_THREAD__)
		// Slowed down, the calling thread may claim a workbook's check of
		// its own before the first encrypted record is handed on, and -q
		// learns of that record only once its own check ends.
		if (c.sig == 0)
			continue;
#endif
		std::vector<std::string> names = c.first;
		names.insert(names.end(), agile.begin(), agile.end());
		std::string list;
		for (const std::string &n : names)
			list += n + "\n";
		std::ofstream(dir.path() / "list", std::ios::binary) << list;
		TempDir sink;
		std::vector<std::string> args = {"--json", "--passwords", "bank.txt", "-j", "2", "--list", "list"};
		if (c.sig == 0)
			args = {"-q", "--passwords", "bank.txt", "-j", "2", "--list", "list"};
		auto from = std::chrono::steady_clock::now();
		Running run(dir, args, sink);
		if (c.sig != 0) {
			// The banks of the first workbooks are under way by then.
			std::this_thread::sleep_for(std::chrono::milliseconds(500));
			from = std::chrono::steady_clock::now();
			kill(run.pid, c.sig);
		}
		const int status = run.wait();
		const double seconds =
		    std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
		ASSERT_NE(status, -1) << c.sig << ": still running ten seconds on";
		ASSERT_TRUE(WIFEXITED(status)) << c.sig << ": ended by signal " << WTERMSIG(status);
		EXPECT_EQ(WEXITSTATUS(status), c.status) << c.sig;
		// Generous: a bank's tries alone take seconds, the stop a few ms.
		EXPECT_LT(seconds, 5.0) << c.sig;
		const std::string out = read_all(run.out);
		if (c.sig == 0) {
			EXPECT_EQ(out, "");
			EXPECT_EQ(read_all(run.err), "");
			continue;
		}
		ASSERT_TRUE(out.empty() || out.ends_with("\n")) << out;
		std::istringstream lines(out);
		std::size_t k = 0;
		for (std::string line; std::getline(lines, line); ++k) {
			const auto j = nlohmann::json::parse(line);
			ASSERT_LT(k, names.size()) << line;
			EXPECT_EQ(j["path"], names[k]);
			EXPECT_NE(j["password"], "unknown") << line;
		}
		// The quick checks before the workbooks were done by the signal.
		EXPECT_GE(k, c.first.size()) << c.sig << ": " << out;
		EXPECT_EQ(read_all(run.err), "") << c.sig;
	}
}

// What a program writes on a pseudo-terminal of `columns` columns, run by
// script(1) in `dir` as the shell command `command` (its standard error and
// output the terminal unless it says otherwise).
Result on_terminal(const TempDir &dir, const std::string &command, int columns = 80)
{
	TempDir sink;
	return run_words(dir.path(),
			 {"script", "-qec", "stty cols " + std::to_string(columns) + "; " + command,
			  "/dev/null"},
			 sink);
}

// The status lines drawn in `tty`, the output of a run with --progress:
// each "\r\033[K" followed by "N checked, ".
std::vector<std::string> status_lines(const std::string &tty)
{
	std::vector<std::string> lines;
	const std::string erase = "\r\033[K";
	for (std::size_t at = tty.find(erase); at != std::string::npos; at = tty.find(erase, at + 1)) {
		const std::size_t from = at + erase.size();
		const std::size_t to = tty.find_first_of("\r\n", from);
		const std::string text = tty.substr(from, to == std::string::npos ? to : to - from);
		if (text.find(" checked, ") != std::string::npos)
			lines.push_back(text);
	}
	return lines;
}

// `tty` without its status lines and their erasing, and with the
// terminal's CRLF made LF: what the program wrote besides them.
std::string without_status(const std::string &tty)
{
	std::string out;
	const std::string erase = "\r\033[K";
	for (std::size_t at = 0; at < tty.size();) {
		if (tty.compare(at, erase.size(), erase) == 0) {
			at += erase.size();
			const std::size_t to = tty.find_first_of("\r\n", at);
			const std::string text = tty.substr(at, to == std::string::npos ? to : to - at);
			if (text.find(" checked, ") != std::string::npos)
				at += text.size();
			continue;
		}
		if (tty.compare(at, 2, "\r\n") == 0) {
			out += '\n';
			at += 2;
			continue;
		}
		out += tty[at++];
	}
	return out;
}

// Messages on standard error never run on from the status line: it is
// erased before each and drawn again after.
TEST(Progress, ErasedBeforeEachMessage)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "script(1) gives a POSIX program its terminal";
	TempDir dir;
	std::string list;
	for (int k = 0; k < 20; ++k) {
		const std::string name = "plain-" + std::to_string(k) + ".docx";
		fs::copy_file(docs / "plain.docx", dir.path() / name);
		list += name + "\nmissing-" + std::to_string(k) + ".xlsx\n";
	}
	dir.write("mix.txt", list);
	const std::string program = fs::absolute(env_words("ENCCHECK_PROGRAM")[0]).string();
	const Result r = on_terminal(dir, program + " --progress -l --list mix.txt >/dev/null");
	EXPECT_EQ(r.status, 2);
	std::size_t messages = 0;
	for (std::size_t at = r.out.find("enccheck: "); at != std::string::npos;
	     at = r.out.find("enccheck: ", at + 1), ++messages)
		EXPECT_TRUE(at == 0 || r.out.compare(at - 2, 2, "\r\n") == 0 ||
			    (at >= 4 && r.out.compare(at - 4, 4, "\r\033[K") == 0))
		    << r.out.substr(at >= 80 ? at - 80 : 0, 160);
	EXPECT_EQ(messages, 20u);
	// Drawn again after the first message, and gone at the end.
	EXPECT_NE(r.out.find("No such file or directory\r\n\r\033[K"), std::string::npos) << r.out;
	EXPECT_TRUE(r.out.ends_with("\r\033[K")) << r.out;
	std::string said;
	for (int k = 0; k < 20; ++k)
		said += "enccheck: missing-" + std::to_string(k) + ".xlsx: No such file or directory\n";
	EXPECT_EQ(without_status(r.out), said);
}

// When standard output is the same terminal, the status line stays below
// the report: drawn again right after the lines, not only when new figures
// are due.
TEST(Progress, KeptBelowTheReport)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "script(1) gives a POSIX program its terminal";
	TempDir dir;
	make_tree(dir);
	const std::string program = fs::absolute(env_words("ENCCHECK_PROGRAM")[0]).string();
	const Result r = on_terminal(dir, program + " --progress t");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(without_status(r.out).substr(0, tree_lines("t").size()), tree_lines("t"))
	    << r.out;
	// After the last report line, the line is up again until the end.
	const std::size_t last = r.out.rfind("\r\n");
	ASSERT_NE(last, std::string::npos);
	const std::string tail = r.out.substr(last + 2);
	EXPECT_TRUE(tail.starts_with("\r\033[K") && tail.ends_with("\r\033[K") &&
		    tail.find(" checked, ") != std::string::npos)
	    << tail;
}

// The status line is cut to the terminal's width in columns, on a
// character boundary, whatever the folder's name.
TEST(Progress, CutByColumns)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "script(1) gives a POSIX program its terminal";
	TempDir dir;
	std::string greek;
	for (int k = 0; k < 40; ++k)
		greek += "\xCE\x95\xCE\xBB"; // "Ελ", two bytes a letter
	fs::create_directories(dir.path() / "t" / greek);
	for (int k = 0; k < 5; ++k)
		fs::copy_file(docs / "plain.docx",
			      dir.path() / "t" / greek / ("a" + std::to_string(k) + ".docx"));
	const std::string program = fs::absolute(env_words("ENCCHECK_PROGRAM")[0]).string();
	for (int columns : {70, 71}) {
		// One job: the walk is still in the folder when the first file is done.
		const Result r = on_terminal(dir, program + " -j1 --progress -l t", columns);
		std::size_t with_folder = 0;
		for (const std::string &line : status_lines(r.out)) {
			EXPECT_EQ(fit_columns(line, 1000), line) << "not whole UTF-8: " << line;
			std::size_t letters = 0;
			for (const char c : line)
				letters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
			if (line.find("\xCE\x95") == std::string::npos) {
				EXPECT_LT(letters, static_cast<std::size_t>(columns)) << line;
				continue;
			}
			++with_folder;
			EXPECT_EQ(letters, static_cast<std::size_t>(columns - 1)) << line;
		}
		EXPECT_GT(with_folder, 0u) << r.out;
	}
}

} // namespace
