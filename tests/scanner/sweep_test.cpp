// End-to-end runs of the scanner's options for sweeps of whole trees: the
// files' metadata in JSON, the CSV form, --quiet and --summary, untouched
// access times, and the scope of a walk (-E, -d, -e, -x, -L), each over a
// small tree made in a fresh temporary folder.
#include "fixtures.h"
#include "run_program.h"
#include "temp_dir.h"
#include "utf16_text.h"
#include "formats/core/extensions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path docs = ENCCHECK_DOCS;

// Sets the modification time of `p` to `seconds` since 1970 UTC.
void set_mtime(const fs::path &p, long long seconds)
{
	const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// The account name of the user the tests run as.
std::string own_name()
{
	const struct passwd *pw = getpwuid(geteuid());
	return pw != nullptr ? pw->pw_name : std::to_string(geteuid());
}

// `err` with each CRLF made LF: standard error is a text stream, CRLF on
// Windows.
std::string text_lines(std::string err)
{
	for (std::size_t at; (at = err.find("\r\n")) != std::string::npos;)
		err.erase(at, 1);
	return err;
}

// Each checked file's size, modification time (RFC 3339 in UTC, the second
// before 1970 and a leap day too) and owner come in JSON; a file that did
// not open has null there.
TEST(Metadata, SizeMtimeAndOwnerOfEachFile)
{
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	struct Case {
		const char *source, *name;
		long long mtime;
		const char *text;
	};
	// Wine gives a time before 1970 as the time of the run: the last case
	// runs on POSIX alone.
	const std::vector<Case> cases = {
	    {"agile-oct.xlsx", "a.xlsx", 1797871200, "2026-12-21T16:40:00Z"},
	    {"plain.docx", "b.docx", 951868799, "2000-02-29T23:59:59Z"},
	    {"rc4-lo.xls", "c.xls", 0, "1970-01-01T00:00:00Z"},
	    {"plain.pptx", "d.pptx", -1, "1969-12-31T23:59:59Z"},
	};
	const std::size_t n = windows_program() ? cases.size() - 1 : cases.size();
	for (std::size_t i = 0; i < n; ++i) {
		const Case &c = cases[i];
		fs::copy_file(docs / c.source, dir.path() / "t" / c.name);
		set_mtime(dir.path() / "t" / c.name, c.mtime);
	}
	const Result r = run(dir.path(), {.args = {"--json", "t", "missing.docx"}});
	EXPECT_EQ(r.status, 2);
	const std::vector<nlohmann::json> objects = json_lines(r.out);
	ASSERT_EQ(objects.size(), n + 1) << r.out;
	for (std::size_t i = 0; i < n; ++i) {
		const nlohmann::json &o = objects[i];
		EXPECT_EQ(o["path"], "t" + sep() + cases[i].name);
		EXPECT_EQ(o["size"], fs::file_size(docs / cases[i].source)) << o;
		EXPECT_EQ(o["mtime"], cases[i].text) << o;
		if (windows_program())
			EXPECT_TRUE(o["owner"].is_string() && o["owner"] != "") << o;
		else
			EXPECT_EQ(o["owner"], own_name()) << o;
	}
	const nlohmann::json &missing = objects.back();
	EXPECT_EQ(missing["error"], "No such file or directory");
	EXPECT_TRUE(missing["size"].is_null() && missing["mtime"].is_null() &&
		    missing["owner"].is_null())
	    << missing;
}

// The records of the RFC 4180 table `text`: fields split at commas,
// records at CRLF, quoted fields with their doubled quotes undone.
// Example: "a,\"b\"\"c\"\r\n" gives {{"a", "b\"c"}}.
std::vector<std::vector<std::string>> read_csv(const std::string &text)
{
	std::vector<std::vector<std::string>> rows;
	std::vector<std::string> row;
	std::string field;
	std::size_t i = 0;
	while (i < text.size()) {
		if (text[i] == '"') {
			for (++i; i < text.size(); ++i) {
				if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
					field.push_back(text[++i]);
				else if (text[i] == '"')
					break;
				else
					field.push_back(text[i]);
			}
			++i; // the closing quote
		}
		if (i >= text.size() || text[i] == ',' || text.compare(i, 2, "\r\n") == 0) {
			row.push_back(field);
			field.clear();
			if (i < text.size() && text[i] == ',') {
				++i;
			} else {
				rows.push_back(row);
				row.clear();
				i += 2;
			}
		} else {
			field.push_back(text[i++]);
		}
	}
	return rows;
}

// The text that CSV gives for the JSON value `v`: a string as it is, a
// number in digits, null as an empty cell.
std::string cell_of(const nlohmann::json &v)
{
	return v.is_null() ? "" : v.is_string() ? v.get<std::string>() : v.dump();
}

// --csv writes a byte-order mark, a header row of the JSON keys and a row
// per file whose cells are the JSON values, quoted where a path holds a
// comma, a quote or a newline; a byte that is not UTF-8 becomes U+FFFD as
// in JSON, and path_hex keeps it.
TEST(Csv, ParsesBackAsTheJsonRecords)
{
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	fs::copy_file(docs / "agile-oct.xlsx", dir.path() / "t" / "a,b.xlsx");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "c.docx");
	if (!windows_program()) {
		fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "q\"u\"o,te\nline.xls");
		fs::copy_file(docs / "rc4-lo.doc", dir.path() / "t" / "caf\xe9.doc");
	}
	const Result csv = run(dir.path(), {.args = {"--csv", "t", "missing.docx"}});
	const Result json = run(dir.path(), {.args = {"--json", "t", "missing.docx"}});
	EXPECT_EQ(csv.status, 2);
	EXPECT_EQ(csv.status, json.status);
	ASSERT_TRUE(csv.out.starts_with("\xEF\xBB\xBF")) << csv.out;
	const auto rows = read_csv(csv.out.substr(3));
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(rows.size(), objects.size() + 1) << csv.out;
	EXPECT_EQ(rows[0], (std::vector<std::string>{"path", "path_hex", "verdict", "kind",
						     "password", "default_password", "error",
						     "unrecognized", "size", "mtime", "owner",
						     "type"}));
	for (std::size_t i = 0; i < objects.size(); ++i) {
		std::vector<std::string> cells;
		for (const std::string &key : rows[0])
			cells.push_back(cell_of(objects[i][key]));
		EXPECT_EQ(rows[i + 1], cells);
	}
	EXPECT_EQ(rows[1][0], "t" + sep() + "a,b.xlsx");
	if (!windows_program()) {
		EXPECT_EQ(rows[3][0], "t/caf\xEF\xBF\xBD.doc");
		EXPECT_EQ(rows[3][1], hex("t/caf\xe9.doc"));
		EXPECT_EQ(rows[4][0], "t/q\"u\"o,te\nline.xls");
		EXPECT_EQ(rows[4][2], "encrypted");
	}
	EXPECT_EQ(rows.back()[6], "No such file or directory");
}

// A path that a spreadsheet would take for a formula stays text in the CSV:
// an apostrophe before it, the bytes unchanged in path_hex.
TEST(Csv, FormulaLikePathsStayText)
{
	TempDir dir;
	for (const char *name : {"=1+1.docx", "+a.docx", "-b.docx", "@c.docx"})
		fs::copy_file(docs / "plain.docx", dir.path() / name);
	const Result r = run(dir.path(), {.args = {"--csv", "--", "=1+1.docx", "+a.docx", "-b.docx",
						   "@c.docx"}});
	EXPECT_EQ(r.status, 0) << r.err;
	const auto rows = read_csv(r.out.substr(3));
	ASSERT_EQ(rows.size(), 5u) << r.out;
	const char *names[] = {"=1+1.docx", "+a.docx", "-b.docx", "@c.docx"};
	for (std::size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(rows[i + 1][0], std::string("'") + names[i]);
		EXPECT_EQ(rows[i + 1][1], hex(names[i]));
	}
}

// --csv excludes the other forms of output.
TEST(Csv, ConflictsWithJsonAndNames)
{
	TempDir dir;
	for (const auto &args : std::vector<std::vector<std::string>>{
		 {"--csv", "--json", "t"}, {"--csv", "-l", "t"}, {"-l", "--csv", "t"}}) {
		const Result r = run(dir.path(), {.args = args});
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_NE(r.err.find("cannot be used together"), std::string::npos) << r.err;
	}
}

// -q prints nothing and answers with the exit status alone: 1 at the first
// encrypted file, where the run stops (the failures listed after it are
// never reported), 0 when nothing is encrypted, 2 on an error with nothing
// encrypted.
TEST(Quiet, ExitStatusAloneAndStopsAtTheFirstEncrypted)
{
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "a.docx");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "b.xls");
	fs::copy_file(docs / "plain.pptx", dir.path() / "t" / "c.pptx");
	std::string list = "t" + sep() + "a.docx\nt" + sep() + "b.xls\n";
	for (int i = 0; i < 2000; ++i)
		list += "missing-" + std::to_string(i) + ".docx\n";
	struct Case {
		std::vector<std::string> args;
		std::string input;
		int status;
		bool err_empty;
	};
	const std::string a = "t" + sep() + "a.docx", c = "t" + sep() + "c.pptx";
	const std::vector<Case> cases = {
	    {{"-q", "--list", "-"}, list, 1, true},
	    {{"--quiet", "-j", "1", "--list", "-"}, list, 1, true},
	    {{"-q", "t"}, "", 1, true},
	    {{"-q", a, c}, "", 0, true},
	    {{"-q", a, "missing.docx"}, "", 2, false},
	};
	for (const Case &k : cases) {
		const Result r = run(dir.path(), {.args = k.args, .input = k.input});
		EXPECT_EQ(r.status, k.status) << k.args[0] << " " << k.args[1];
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err.empty(), k.err_empty) << r.err;
	}
}

// -q excludes the forms that print.
TEST(Quiet, ConflictsWithTheFormsThatPrint)
{
	TempDir dir;
	for (const char *form : {"-l", "--json", "--csv"}) {
		const Result r = run(dir.path(), {.args = {"-q", form, "t"}});
		EXPECT_EQ(r.status, 2) << form;
		EXPECT_EQ(r.out, "");
		EXPECT_NE(r.err.find("--quiet and "), std::string::npos) << r.err;
	}
}

// The "Key: value" fields of a summary, each line's parts split at ", ".
// Example: "Errors: 2\nNeed a password: 1, unknown: 0\n" gives
// {"Errors": "2", "Need a password": "1", "unknown": "0"}.
std::map<std::string, std::string> summary_fields(const std::string &err)
{
	std::map<std::string, std::string> fields;
	std::istringstream lines(err);
	for (std::string line; std::getline(lines, line);) {
		// Standard error is a text stream: CRLF on Windows.
		if (line.ends_with('\r'))
			line.pop_back();
		std::size_t at = 0;
		while (at < line.size()) {
			std::size_t end = line.find(", ", at);
			// A list in parentheses is part of its value.
			const std::size_t open = line.find(" (", at);
			if (open < end)
				end = line.find(')', open) + 1;
			const std::string part = line.substr(at, end - at);
			const std::size_t colon = part.find(": ");
			if (colon != std::string::npos)
				fields[part.substr(0, colon)] = part.substr(colon + 2);
			at = end == std::string::npos ? line.size() : end + 2;
		}
	}
	return fields;
}

// --summary ends the run with its counts on standard error: files checked,
// encrypted by kind and by password answer, errors, bytes read and the
// time; with -q the files it stopped before are not counted.
TEST(RunSummary, CountsOfTheRun)
{
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	const std::vector<std::pair<const char *, const char *>> files = {
	    {"plain.docx", "a.docx"},
	    {"agile-oct.xlsx", "b.xlsx"},
	    {"encrypted-lo.odt", "c.odt"},
	    {"agile-oct.xlsx", "d.xlsx"},
	};
	std::uintmax_t total = 0;
	for (const auto &[from, to] : files) {
		fs::copy_file(docs / from, dir.path() / "t" / to);
		total += fs::file_size(docs / from);
	}
	const Result r = run(dir.path(), {.args = {"--summary", "--json", "t", "missing.docx"}});
	EXPECT_EQ(r.status, 2);
	auto f = summary_fields(r.err);
	// The files named add up: four read to a verdict, one that could not be.
	EXPECT_EQ(f["Files named"], "5") << r.err;
	EXPECT_EQ(f["Files checked"], "4") << r.err;
	EXPECT_EQ(f["Encrypted"], "3 (odf 1, ooxml-agile 2)") << r.err;
	EXPECT_EQ(f["Errors"], "1 (files 1, folders 0)") << r.err;
	// Without --since every file that opens is opened; missing.docx is not.
	EXPECT_EQ(f["Files opened"], "4") << r.err;
	EXPECT_EQ(f["reused"], "0") << r.err;
	const long long bytes = std::stoll(f["Bytes read"]);
	EXPECT_GT(bytes, 0);
	// Each check reads a file's head, then what its reader needs; the
	// password check of an encrypted package may read again a few sectors
	// that the head held, but never a file twice over.
	EXPECT_LE(static_cast<std::uintmax_t>(bytes), 2 * total);
	std::smatch time;
	ASSERT_TRUE(std::regex_search(r.err, time,
				      std::regex("Time: ([0-9]+\\.[0-9]{3}) s, ([0-9]+) files/s\r?\n$")))
	    << r.err;
	EXPECT_GE(std::stod(time[1]), 0.0);
	// The counts agree with what JSON said, file by file.
	const std::vector<nlohmann::json> objects = json_lines(r.out);
	std::map<std::string, long long> answers;
	for (const nlohmann::json &o : objects)
		if (o["verdict"] == "encrypted")
			++answers[o["password"]];
	EXPECT_EQ(std::to_string(answers["required"]), f["Need a password"]);
	EXPECT_EQ(std::to_string(answers["default"]), f["open without one"]);
	EXPECT_EQ(std::to_string(answers["unknown"]), f["unknown"]);

	// -q with one job stops at b.xlsx: two files checked, none after.
	const Result q = run(dir.path(), {.args = {"-q", "-j", "1", "--summary", "t", "missing.docx"}});
	EXPECT_EQ(q.status, 1);
	EXPECT_EQ(q.out, "");
	f = summary_fields(q.err);
	EXPECT_EQ(f["Files checked"], "2") << q.err;
	EXPECT_EQ(f["Encrypted"], "1 (ooxml-agile 1)") << q.err;
	EXPECT_EQ(f["Errors"], "0 (files 0, folders 0)") << q.err;
	EXPECT_EQ(f["Files opened"], "2") << q.err;
}

// The summary's errors tell the files that could not be checked from the
// folders that could not be read, which are no files checked.
TEST(RunSummary, ErrorsOfFilesAndFoldersApart)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "needs to run as an unprivileged POSIX user";
	TempDir dir;
	fs::create_directories(dir.path() / "t" / "locked");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "a.docx");
	chmod((dir.path() / "t").c_str(), 0755);
	chmod((dir.path() / "t" / "locked").c_str(), 0);
	const Result r =
	    run(dir.path(), {.unprivileged = true, .args = {"--summary", "t", "missing.docx", "gone.xls"}});
	EXPECT_EQ(r.status, 2);
	const auto f = summary_fields(r.err);
	EXPECT_EQ(f.at("Files named"), "3") << r.err;
	EXPECT_EQ(f.at("Files checked"), "1") << r.err;
	EXPECT_EQ(f.at("Errors"), "3 (files 2, folders 1)") << r.err;
	EXPECT_EQ(f.at("Files opened"), "1") << r.err;
}

// With --progress on a terminal, the summary comes where the status line
// was, once it is erased.
TEST(RunSummary, ReplacesTheStatusLine)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "script(1) gives a POSIX program its terminal";
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	fs::copy_file(docs / "agile-oct.xlsx", dir.path() / "t" / "b.xlsx");
	TempDir sink;
	const std::string program = fs::absolute(env_words("ENCCHECK_PROGRAM")[0]).string();
	const Result r = run_words(
	    dir.path(),
	    {"script", "-qec", program + " --progress --summary -l t 2>&1 >names.txt", "/dev/null"},
	    sink);
	EXPECT_EQ(r.status, 1);
	const std::size_t at = r.out.find("Files named: 1");
	ASSERT_NE(at, std::string::npos) << r.out;
	EXPECT_EQ(r.out.rfind("\r\033[K", at), at - 4) << r.out;
	EXPECT_EQ(r.out.find('\r', at), r.out.find("\r\n", at)) << r.out; // no redraw after
}

// A tmpfs mounted at a fresh folder with strictatime, so that every read
// would set the access time; unmounted again at the end. Mounting needs
// root: ok() says whether it worked.
class StrictAtimeMount {
public:
	explicit StrictAtimeMount(const fs::path &at) : at_(at)
	{
		fs::create_directory(at_);
		ok_ = mount("tmpfs", at_.c_str(), "tmpfs", MS_STRICTATIME, "size=16m") == 0;
	}
	~StrictAtimeMount()
	{
		if (ok_)
			umount2(at_.c_str(), MNT_DETACH);
	}
	bool ok() const { return ok_; }

private:
	fs::path at_;
	bool ok_ = false;
};

// The last-access time of `p`, in seconds.
long long atime_of(const fs::path &p)
{
	struct stat st;
	EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
	return static_cast<long long>(st.st_atim.tv_sec);
}

// A sweep leaves the access times of the files it reads as they were, on a
// file system that would update them at every read; a user who may not ask
// for that (not the owner) still gets the files checked.
TEST(AccessTimes, SweepLeavesThemAsTheyWere)
{
	if (windows_program())
		GTEST_SKIP() << "Wine does not keep access times as Windows does";
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting a tmpfs with strictatime needs root";
	TempDir dir;
	StrictAtimeMount m(dir.path() / "t");
	if (!m.ok())
		GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
	const std::vector<std::pair<const char *, const char *>> files = {
	    {"agile-oct.xlsx", "a.xlsx"}, {"plain.docx", "b.docx"}, {"rc4-lo.xls", "c.xls"}};
	const long long past = 1700000000;
	for (const auto &[from, to] : files) {
		fs::copy_file(docs / from, dir.path() / "t" / to);
		const struct timespec times[2] = {{past, 0}, {UTIME_OMIT, UTIME_OMIT}};
		ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / "t" / to).c_str(), times, 0), 0);
	}
	// The check: a plain read does set the access time here.
	const fs::path probe = dir.path() / "t" / "probe";
	fs::copy_file(docs / "plain.docx", probe);
	const struct timespec times[2] = {{past, 0}, {UTIME_OMIT, UTIME_OMIT}};
	ASSERT_EQ(utimensat(AT_FDCWD, probe.c_str(), times, 0), 0);
	EXPECT_FALSE(read_all(probe).empty());
	EXPECT_GT(atime_of(probe), past);

	const Result walk = run(dir.path(), {.args = {"t"}});
	const Result list = run(dir.path(), {.args = {"--json", "--list", "-"},
					      .input = "t/a.xlsx\nt/b.docx\nt/c.xls\n"});
	EXPECT_EQ(walk.status, 1);
	EXPECT_EQ(list.status, 1);
	EXPECT_EQ(json_lines(list.out).size(), 3u);
	for (const auto &[from, to] : files)
		EXPECT_EQ(atime_of(dir.path() / "t" / to), past) << to;

	// Not the owner: O_NOATIME is refused, and the file opens without it.
	chmod(dir.path().c_str(), 0755);
	chmod((dir.path() / "t").c_str(), 0755);
	const Result other = run(dir.path(), {.unprivileged = true, .args = {"t/b.docx"}});
	EXPECT_EQ(other.out, "t/b.docx: regular\n") << other.err;
	EXPECT_EQ(other.status, 0);
}

// A tree "t" in `dir` for the scope options: a snapshot copy, folders
// named tmp at two depths, a folder whose name has capitals, a lock file of
// Office and a text file. Returns the line of each file, by its path.
std::map<std::string, std::string> make_scope_tree(const TempDir &dir)
{
	const fs::path t = dir.path() / "t";
	const std::vector<std::pair<const char *, std::string>> files = {
	    {"rc4-lo.xls", ".snapshot/hourly.0/b.xls"},
	    {"agile-oct.xlsx", "Sub/c.xlsx"},
	    {"plain.docx", "Sub/tmp/d.docx"},
	    {"plain.docx", "a.docx"},
	    {"rc4-lo.xls", "b.xls"},
	    {"notes-utf16.txt", "notes.txt"},
	    {"plain.docx", "tmp/e.docx"},
	    {"plain.docx", "~$a.docx"},
	};
	std::map<std::string, std::string> lines;
	for (const auto &[from, to] : files) {
		fs::create_directories((t / to).parent_path());
		fs::copy_file(docs / from, t / to);
		const std::string verdict = std::string(from) == "rc4-lo.xls"	   ? "encrypted (xls-rc4)"
					    : std::string(from) == "agile-oct.xlsx" ? "encrypted (ooxml-agile)"
					    : std::string(from) == "notes-utf16.txt"
						? std::string("unrecognized (") + unrecognized_format + ")"
						: "regular";
		lines[to] = shown("t/" + to) + ": " + verdict + "\n";
	}
	return lines;
}

// Each scope option over the same tree gives the lines of the files it
// keeps, in walk order, and leaves the others unopened without a word: name
// and path globs, the depth, the extensions, each alone and together.
TEST(Scope, OptionsKeepTheirFiles)
{
	TempDir dir;
	const std::map<std::string, std::string> line = make_scope_tree(dir);
	const std::vector<std::string> all = {".snapshot/hourly.0/b.xls", "Sub/c.xlsx", "Sub/tmp/d.docx",
					      "a.docx", "b.xls", "tmp/e.docx", "~$a.docx"};
	// All the documents but those named.
	const auto but = [&](std::vector<std::string> left_out) {
		std::vector<std::string> kept;
		for (const std::string &p : all)
			if (std::find(left_out.begin(), left_out.end(), p) == left_out.end())
				kept.push_back(p);
		return kept;
	};
	const struct {
		const char *what;
		std::vector<std::string> args;
		std::vector<std::string> kept;
		int status;
	} cases[] = {
	    {"nothing left out", {}, all, 1},
	    {"a folder by its name", {"-E", ".snapshot"}, but({".snapshot/hourly.0/b.xls"}), 1},
	    {"a name at every depth", {"--exclude", "tmp"}, but({"Sub/tmp/d.docx", "tmp/e.docx"}), 1},
	    {"a path below the root", {"-E", "Sub/tmp"}, but({"Sub/tmp/d.docx"}), 1},
	    {"a path from the root's top", {"--exclude=/tmp"}, but({"tmp/e.docx"}), 1},
	    {"folders alone, with a trailing '/'", {"-E", "t*/"}, but({"Sub/tmp/d.docx", "tmp/e.docx"}), 1},
	    {"** and a class, repeated",
	     {"-E", "**/hourly.[0-9]", "-E", "~$*"},
	     but({".snapshot/hourly.0/b.xls", "~$a.docx"}),
	     1},
	    {"files by their name, and nothing encrypted is left",
	     {"-E", "*.xls*"},
	     but({".snapshot/hourly.0/b.xls", "Sub/c.xlsx", "b.xls"}),
	     0},
	    {"the root itself is never left out", {"-E", "t", "-E", "t/*"}, all, 1},
	    {"-d 1: the files in the root", {"-d", "1"}, {"a.docx", "b.xls", "~$a.docx"}, 1},
	    {"-d 2", {"--max-depth", "2"}, but({".snapshot/hourly.0/b.xls", "Sub/tmp/d.docx"}), 1},
	    {"-e replaces the documents' list", {"-e", "txt"}, {"notes.txt"}, 0},
	    {"-e in any case, a dot, repeated", {"-e", ".TXT", "-e", "xlsx"}, {"Sub/c.xlsx", "notes.txt"}, 1},
	    {"together", {"-d", "2", "-E", "~*", "-e", "docx"}, {"a.docx", "tmp/e.docx"}, 0},
	    {"--exclude-from: globs one a line",
	     {"--exclude-from", "globs.txt"},
	     but({".snapshot/hourly.0/b.xls", "tmp/e.docx", "~$a.docx"}),
	     1},
	    {"--exclude-from twice, with -E",
	     {"-E", "Sub", "--exclude-from", "globs.txt", "--exclude-from=more.txt"},
	     {"a.docx"},
	     0},
	    {"--exclude-from in UTF-16LE with its mark, as PowerShell 5.1 writes",
	     {"--exclude-from", "globs-utf16le.txt"},
	     but({".snapshot/hourly.0/b.xls", "tmp/e.docx", "~$a.docx"}),
	     1},
	    {"--exclude-from in UTF-16BE with its mark",
	     {"--exclude-from", "globs-utf16be.txt"},
	     but({".snapshot/hourly.0/b.xls", "tmp/e.docx", "~$a.docx"}),
	     1},
	    // Names on Windows match in either case; elsewhere in exact bytes.
	    {"case", {"-E", "sub"}, windows_program() ? but({"Sub/c.xlsx", "Sub/tmp/d.docx"}) : all, 1},
	    // Windows' '\\' separates in a glob too; elsewhere it is a name's byte.
	    {"'\\'", {"-E", "Sub\\tmp"}, windows_program() ? but({"Sub/tmp/d.docx"}) : all, 1},
	};
	dir.write("globs.txt", ".snapshot\r\n\n~$*\n/tmp\n");
	dir.write("more.txt", "b.*");
	dir.write("globs-utf16le.txt", utf16_text(u".snapshot\r\n\r\n~$*\r\n/tmp\r\n"));
	dir.write("globs-utf16be.txt", utf16_text(u".snapshot\n~$*\n/tmp", true));
	for (const auto &c : cases) {
		std::vector<std::string> args = c.args;
		args.push_back("t");
		const Result r = run(dir.path(), {.args = args});
		std::string out;
		for (const std::string &p : c.kept)
			out += line.at(p);
		EXPECT_EQ(r.out, out) << c.what;
		EXPECT_EQ(r.status, c.status) << c.what;
		EXPECT_EQ(r.err, "") << c.what;
	}
}

// --encrypted-only keeps in every form only the files that count as
// encrypted (with --locked, those that need a password or may), in walk
// order; a file that could not be checked is said on standard error by its
// path, as -l does, and the exit status is as without it.
TEST(EncryptedOnly, EveryFormKeepsTheEncryptedFiles)
{
	TempDir dir;
	fs::create_directories(dir.path() / "t");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "a.docx");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "b.xls");
	fs::copy_file(docs / "vs-rc4-lo.xls", dir.path() / "t" / "c.xls");
	std::ofstream(dir.path() / "t" / "d.doc", std::ios::binary)
	    << read_all(docs / "plain.doc").substr(0, 1000);
	fs::copy_file(docs / "encrypted-lo.odt", dir.path() / "t" / "e.odt");
	const std::string b = shown("t/b.xls"), c = shown("t/c.xls"), e = shown("t/e.odt");
	const std::string damaged = "enccheck: " + shown("t/d.doc") + ": ";

	const Result lines = run(dir.path(), {.args = {"--encrypted-only", "t"}});
	EXPECT_EQ(lines.out, b + ": encrypted (xls-rc4)\n" + c +
				 ": encrypted (xls-rc4, opens without a password)\n" + e +
				 ": encrypted (odf)\n");
	EXPECT_EQ(lines.status, 2);
	EXPECT_TRUE(text_lines(lines.err).starts_with(damaged)) << lines.err;
	EXPECT_EQ(std::count(lines.err.begin(), lines.err.end(), '\n'), 1) << lines.err;

	const Result json = run(dir.path(), {.args = {"--encrypted-only", "--locked", "--json", "t"}});
	std::vector<std::string> paths;
	for (const nlohmann::json &j : json_lines(json.out))
		paths.push_back(j.at("path"));
	EXPECT_EQ(paths, (std::vector<std::string>{b, e}));
	EXPECT_EQ(json.status, 2);

	const Result csv =
	    run(dir.path(), {.args = {"--csv", "--encrypted-only", "--locked", "-E", "d.doc", "t"}});
	std::istringstream rows(csv.out);
	std::vector<std::string> first_cells;
	for (std::string row; std::getline(rows, row);)
		first_cells.push_back(row.substr(0, row.find(',')));
	EXPECT_EQ(first_cells, (std::vector<std::string>{"\xEF\xBB\xBFpath", b, e}));
	EXPECT_EQ(csv.status, 1);
	EXPECT_EQ(csv.err, "");

	// Nothing encrypted: only the CSV header, status 0.
	const Result none = run(dir.path(), {.args = {"--csv", "--encrypted-only", "t/a.docx"}});
	EXPECT_EQ(none.out, csv.out.substr(0, csv.out.find('\n') + 1));
	EXPECT_EQ(none.status, 0);
}

// An --exclude-from file that cannot be read, or that holds a line that is
// no glob, stops the run before anything is checked; "-" reads standard
// input; like -E it is for walks, not lists.
TEST(Scope, ExcludeFromErrors)
{
	TempDir dir;
	make_scope_tree(dir);
	dir.write("bad.txt", "tmp\n\n/\n");
	dir.write("list.txt", "t/a.docx\n");
	const struct {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
	    {{"--exclude-from", "bad.txt", "t"}, "enccheck: bad.txt:3: expected a glob, such as .snapshot\n"},
	    {{"--exclude-from", "none.txt", "t"}, "enccheck: none.txt: No such file or directory\n"},
	    {{"--exclude-from", "t", "t"}, windows_program() ? "enccheck: t: Permission denied\n"
							      : "enccheck: t: Is a directory\n"},
	    {{"t", "--exclude-from"}, "enccheck: --exclude-from: expected a file name\n"
				       "Try 'enccheck --help' for more information.\n"},
	    {{"--exclude-from=", "t"}, "enccheck: --exclude-from: expected a file name\n"
				        "Try 'enccheck --help' for more information.\n"},
	    {{"--exclude-from", "bad.txt", "--list", "list.txt"},
	     "enccheck: --list and --exclude-from cannot be used together\n"
	     "Try 'enccheck --help' for more information.\n"},
	};
	for (const auto &c : cases) {
		const Result r = run(dir.path(), {.args = c.args});
		EXPECT_EQ(r.status, 2) << c.args[1];
		EXPECT_EQ(r.out, "") << c.args[1];
		EXPECT_EQ(text_lines(r.err), c.err) << c.args[1];
	}
	const Result in = run(dir.path(), {.args = {"--exclude-from", "-", "-d", "1", "t"},
					   .input = "~$*\nb.xls\n"});
	EXPECT_EQ(in.out, shown("t/a.docx") + ": regular\n");
	EXPECT_EQ(in.status, 0) << in.err;
}

// An excluded folder is not read at all, nor is a folder past the depth:
// one that cannot be read gives no error then.
TEST(Scope, LeftOutFolderIsNeverRead)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "needs to run as an unprivileged POSIX user";
	TempDir dir;
	fs::create_directories(dir.path() / "t" / "locked");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "locked" / "in.xls");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "z.docx");
	chmod((dir.path() / "t").c_str(), 0755);
	chmod((dir.path() / "t" / "locked").c_str(), 0);
	for (const std::vector<std::string> &args :
	     {std::vector<std::string>{"-E", "lock*", "t"}, {"-E", "/locked/", "t"}, {"-d", "1", "t"}}) {
		const Result r = run(dir.path(), {.unprivileged = true, .args = args});
		EXPECT_EQ(r.out, "t/z.docx: regular\n") << args[1];
		EXPECT_EQ(r.status, 0) << args[1];
		EXPECT_EQ(r.err, "") << args[1];
	}
	// The check: not left out, it is an error.
	const Result r = run(dir.path(), {.unprivileged = true, .args = {"t"}});
	EXPECT_EQ(r.out, "t/locked: error: Permission denied\nt/z.docx: regular\n");
}

// -x enters no folder on another file system than its PATH, without a word;
// a PATH on that other file system is walked whole.
TEST(Scope, OneFileSystem)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting a tmpfs needs root";
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "a.docx");
	// Any tmpfs serves: this one also keeps access times strictly.
	StrictAtimeMount m(dir.path() / "t" / "mnt");
	if (!m.ok())
		GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
	fs::create_directory(dir.path() / "t" / "mnt" / "in");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "mnt" / "in" / "m.xls");
	const std::string a = shown("t/a.docx: regular\n"), mnt = shown("t/mnt/in/m.xls: encrypted (xls-rc4)\n");
	const Result across = run(dir.path(), {.args = {"t"}});
	EXPECT_EQ(across.out, a + mnt);
	EXPECT_EQ(across.status, 1);
	const Result one = run(dir.path(), {.args = {"-x", "t"}});
	if (windows_program() && one.out == across.out)
		GTEST_SKIP() << "Wine gives both file systems the same volume serial";
	EXPECT_EQ(one.out, a);
	EXPECT_EQ(one.status, 0);
	EXPECT_EQ(one.err, "");
	const Result inside = run(dir.path(), {.args = {"--one-file-system", shown("t/mnt")}});
	EXPECT_EQ(inside.out, mnt);
	EXPECT_EQ(inside.status, 1);
}

// -L follows links to files and folders, in and out of the tree; a link
// back to a folder the walk is in is a "folder loop", a link that cannot be
// followed an error with the system's reason where its name is one to
// check (and nothing where it is not); without -L links are skipped.
TEST(Scope, FollowsLinks)
{
	if (windows_program())
		GTEST_SKIP() << "the links are made by POSIX calls, which Wine shows as it will";
	TempDir dir;
	const fs::path t = dir.path() / "t";
	fs::create_directories(t);
	fs::create_directories(dir.path() / "out" / "in");
	fs::copy_file(docs / "plain.docx", t / "a.docx");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "out" / "in" / "o.xls");
	fs::create_directory_symlink("../out", t / "ext");
	fs::create_symlink("a.docx", t / "link.docx");
	fs::create_symlink("gone.docx", t / "dangling.docx");
	fs::create_symlink("nowhere", t / "dangling");
	fs::create_directory_symlink(".", t / "loop");
	fs::create_directory_symlink("..", t / "up");
	fs::create_symlink("self.doc", t / "self.doc");
	const Result skipped = run(dir.path(), {.args = {"t"}});
	EXPECT_EQ(skipped.out, "t/a.docx: regular\n");
	EXPECT_EQ(skipped.status, 0);

	for (const char *follow : {"-L", "--follow"}) {
		const Result r = run(dir.path(), {.args = {follow, "t"}});
		EXPECT_EQ(r.out, "t/a.docx: regular\n"
				 "t/dangling.docx: error: No such file or directory\n"
				 "t/ext/in/o.xls: encrypted (xls-rc4)\n"
				 "t/link.docx: regular\n"
				 "t/loop: error: folder loop\n"
				 "t/self.doc: error: Too many levels of symbolic links\n"
				 "t/up/out/in/o.xls: encrypted (xls-rc4)\n"
				 "t/up/t: error: folder loop\n")
		    << follow;
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, "enccheck: 2 files could not be checked, 2 folders could not be read\n");
	}
	// With the depth and an exclusion, the links come under the same rules.
	const Result scoped = run(dir.path(), {.args = {"-L", "-d", "2", "-E", "up", "t"}});
	EXPECT_EQ(scoped.out, "t/a.docx: regular\n"
			      "t/dangling.docx: error: No such file or directory\n"
			      "t/link.docx: regular\n"
			      "t/loop: error: folder loop\n"
			      "t/self.doc: error: Too many levels of symbolic links\n");
}

// The JSON objects of `out` by path, each without its "reused" key, and
// the paths whose "reused" was true, for a re-sweep's report against a
// fresh one.
struct Records {
	std::map<std::string, nlohmann::json> by_path;
	std::vector<std::string> reused;
};
Records records_of(const std::string &out)
{
	Records r;
	for (nlohmann::json o : json_lines(out)) {
		EXPECT_TRUE(o.contains("reused") && o["reused"].is_boolean()) << o;
		if (o["reused"] == true)
			r.reused.push_back(o["path"]);
		o.erase("reused");
		r.by_path[o["path"]] = o;
	}
	return r;
}

// A tree for a re-sweep, every file's time set to the same past second.
void resweep_tree(const fs::path &t)
{
	fs::create_directories(t / "sub");
	const std::vector<std::pair<const char *, const char *>> files = {
	    {"plain.docx", "a.docx"},	  {"agile-oct.xlsx", "b.xlsx"}, {"plain.docx", "c.docx"},
	    {"rc4-lo.xls", "d.xls"},	  {"plain.xlsx", "e.xlsx"},	{"plain.xls", "sub/g.xls"}};
	for (const auto &[from, to] : files) {
		fs::copy_file(docs / from, t / to);
		set_mtime(t / to, 1700000000);
	}
	// A damaged file: an error, which a re-sweep checks again.
	std::ofstream(t / "f.doc", std::ios::binary) << read_all(docs / "plain.doc").substr(0, 1000);
	set_mtime(t / "f.doc", 1700000000);
}

// A re-sweep opens only what changed since the report it is given: after
// one file's content and size changed, one's modification time changed,
// one was removed and one added, those and the error of the earlier run
// are opened, the rest reused, and every verdict is what a fresh sweep
// says. Lines and names are the same as a fresh sweep's, byte for byte;
// JSON and CSV have "reused" last; a re-sweep's report serves the next.
TEST(ReSweep, OpensOnlyWhatChanged)
{
	TempDir dir;
	const fs::path t = dir.path() / "t";
	resweep_tree(t);
	const Result first = run(dir.path(), {.args = {"--json", "t"}});
	EXPECT_EQ(first.status, 2) << first.err;
	ASSERT_EQ(json_lines(first.out).size(), 7u) << first.out;
	std::ofstream(dir.path() / "night 1.json", std::ios::binary) << first.out;

	// c.docx: new content and size, the same time; d.xls: a new time.
	fs::copy_file(docs / "agile-oct.docx", t / "c.docx", fs::copy_options::overwrite_existing);
	set_mtime(t / "c.docx", 1700000000);
	set_mtime(t / "d.xls", 1700000100);
	fs::remove(t / "e.xlsx");
	fs::copy_file(docs / "plain.pptx", t / "h.pptx");

	const Result again =
	    run(dir.path(), {.args = {"--since", "night 1.json", "--json", "--summary", "t"}});
	const Result fresh = run(dir.path(), {.args = {"--json", "t"}});
	EXPECT_EQ(again.status, 2) << again.err;
	EXPECT_EQ(again.status, fresh.status);
	const Records got = records_of(again.out);
	std::map<std::string, nlohmann::json> want;
	for (const nlohmann::json &o : json_lines(fresh.out)) {
		EXPECT_FALSE(o.contains("reused")) << o;
		want[o["path"]] = o;
	}
	EXPECT_EQ(got.by_path, want);
	const std::string s = sep();
	EXPECT_EQ(got.reused,
		  (std::vector<std::string>{"t" + s + "a.docx", "t" + s + "b.xlsx", "t" + s + "sub" + s + "g.xls"}));
	EXPECT_EQ(got.by_path.at("t" + s + "c.docx")["verdict"], "encrypted");
	EXPECT_EQ(got.by_path.at("t" + s + "f.doc")["verdict"], "error");
	const auto f = summary_fields(again.err);
	EXPECT_EQ(f.at("Files named"), "7") << again.err;
	EXPECT_EQ(f.at("Files checked"), "6") << again.err;
	EXPECT_EQ(f.at("Files opened"), "4") << again.err; // c, d, f and h
	EXPECT_EQ(f.at("reused"), "3") << again.err;
	EXPECT_EQ(f.at("Encrypted"), "3 (ooxml-agile 2, xls-rc4 1)") << again.err;

	// Lines and names: as a fresh sweep's, byte for byte.
	for (const char *form : {"--null", "-l"}) {
		const std::vector<std::string> plain = form == std::string("-l")
							   ? std::vector<std::string>{"-l", "t"}
							   : std::vector<std::string>{"t"};
		std::vector<std::string> since = {"--since", "night 1.json"};
		since.insert(since.end(), plain.begin(), plain.end());
		const Result a = run(dir.path(), {.args = since});
		const Result b = run(dir.path(), {.args = plain});
		EXPECT_EQ(a.out, b.out) << form;
		EXPECT_EQ(a.status, b.status) << form;
	}

	// CSV: the same columns with "reused" last, parsed back.
	const Result csv = run(dir.path(), {.args = {"--since", "night 1.json", "--csv", "t"}});
	ASSERT_TRUE(csv.out.starts_with("\xEF\xBB\xBF")) << csv.out;
	const auto rows = read_csv(csv.out.substr(3));
	ASSERT_EQ(rows.size(), 8u) << csv.out;
	EXPECT_EQ(rows[0].back(), "reused");
	EXPECT_EQ(rows[0].size(), 13u);
	std::vector<std::string> reused_rows;
	for (std::size_t i = 1; i < rows.size(); ++i) {
		ASSERT_EQ(rows[i].size(), 13u);
		EXPECT_EQ(cell_of(want.at(rows[i][0])["verdict"]), rows[i][2]) << rows[i][0];
		EXPECT_EQ(cell_of(want.at(rows[i][0])["size"]), rows[i][8]) << rows[i][0];
		EXPECT_TRUE(rows[i][12] == "true" || rows[i][12] == "false") << rows[i][12];
		if (rows[i][12] == "true")
			reused_rows.push_back(rows[i][0]);
	}
	EXPECT_EQ(reused_rows, got.reused);

	// The re-sweep's own report, "reused" and all, serves the next night:
	// only the file in error is opened again.
	std::ofstream(dir.path() / "night 2.json", std::ios::binary) << again.out;
	const Result third =
	    run(dir.path(), {.args = {"--since", "night 2.json", "--json", "--summary", "t"}});
	EXPECT_EQ(records_of(third.out).by_path, want);
	const auto f3 = summary_fields(third.err);
	EXPECT_EQ(f3.at("Files opened"), "1") << third.err;
	EXPECT_EQ(f3.at("reused"), "6") << third.err;
}

// A record whose verdict is an error is checked again even when the file's
// size and time still match; so is every file when the report is of
// other paths (another spelling of the root).
TEST(ReSweep, ErrorRecordsAndOtherPathsAreCheckedAgain)
{
	TempDir dir;
	resweep_tree(dir.path() / "t");
	const Result first = run(dir.path(), {.args = {"--json", "t"}});
	std::string crafted;
	for (nlohmann::json o : json_lines(first.out)) {
		if (o["verdict"] == "regular") {
			o["verdict"] = "error";
			o["error"] = "Permission denied";
		}
		crafted += o.dump() + "\n";
	}
	std::ofstream(dir.path() / "old.json", std::ios::binary) << crafted;
	const Result r = run(dir.path(), {.args = {"--since", "old.json", "--json", "t"}});
	const Records got = records_of(r.out);
	int errors = 0;
	for (const auto &[path, o] : got.by_path)
		errors += o["verdict"] == "error" ? 1 : 0;
	EXPECT_EQ(errors, 1) << r.out; // f.doc alone
	EXPECT_EQ(got.reused, (std::vector<std::string>{"t" + sep() + "b.xlsx", "t" + sep() + "d.xls"}));

	const Result other = run(dir.path(), {.args = {"--since", "old.json", "--summary", "./t"}});
	EXPECT_EQ(summary_fields(other.err).at("reused"), "0") << other.err;
}

// A re-sweep says the owner that the file has now, from the same stat that
// gives its size and time (after a chown, which keeps both), for the names
// of a walk and of a list alike; on Windows, whose folder listing carries
// no owner, the report's.
TEST(ReSweep, OwnerIsTodays)
{
	TempDir dir;
	fs::create_directories(dir.path() / "t");
	fs::copy_file(docs / "plain.docx", dir.path() / "t" / "a.docx");
	fs::copy_file(docs / "rc4-lo.xls", dir.path() / "t" / "b.xls");
	const Result first = run(dir.path(), {.args = {"--json", "t"}});
	std::string stale, owner;
	for (nlohmann::json o : json_lines(first.out)) {
		ASSERT_TRUE(o["owner"].is_string()) << o;
		owner = o["owner"];
		o["owner"] = "previous-owner";
		stale += o.dump() + "\n";
	}
	std::ofstream(dir.path() / "old.json", std::ios::binary) << stale;
	const std::string want = windows_program() ? "previous-owner" : owner;
	const std::string list = "t" + sep() + "a.docx\nt" + sep() + "b.xls\n";
	for (const std::vector<std::string> &names :
	     {std::vector<std::string>{"t"}, std::vector<std::string>{"--list", "-"}}) {
		std::vector<std::string> args = {"--since", "old.json", "--json"};
		args.insert(args.end(), names.begin(), names.end());
		const Result r = run(dir.path(), {.args = args, .input = list});
		const std::vector<nlohmann::json> objects = json_lines(r.out);
		ASSERT_EQ(objects.size(), 2u) << r.out << r.err;
		for (const nlohmann::json &o : objects) {
			EXPECT_EQ(o["reused"], true) << o;
			EXPECT_EQ(o["owner"], want) << o;
		}
	}
}

// A record whose kind is not one of the table of kinds, or whose default
// password is not its kind's, is a damaged line: said, and its file
// checked again, which gives the verdict of a fresh sweep.
TEST(ReSweep, KindsAndDefaultPasswordsOfTheTable)
{
	TempDir dir;
	resweep_tree(dir.path() / "t");
	fs::remove(dir.path() / "t" / "f.doc");
	const Result first = run(dir.path(), {.args = {"--json", "t"}});
	ASSERT_EQ(first.status, 1) << first.err;
	std::vector<std::string> lines;
	std::istringstream in(first.out);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	ASSERT_EQ(lines.size(), 6u);
	const auto replace = [](std::string &line, const std::string &from, const std::string &to) {
		const std::size_t at = line.find(from);
		ASSERT_NE(at, std::string::npos) << line;
		line.replace(at, from.size(), to);
	};
	replace(lines[1], R"("kind":"ooxml-agile")", R"("kind":"ooxml-agile2")");
	replace(lines[3], R"("password":"required","default_password":null)",
		R"("password":"default","default_password":"hunter2")");
	std::string report;
	for (const std::string &l : lines)
		report += l + "\n";
	std::ofstream(dir.path() / "edited.json", std::ios::binary) << report;
	const Result r = run(dir.path(), {.args = {"--since", "edited.json", "--summary", "t"}});
	EXPECT_EQ(r.status, 2);
	const std::string err = text_lines(r.err);
	EXPECT_NE(err.find("enccheck: edited.json:2: kind is not a kind's name\n"), std::string::npos) << r.err;
	EXPECT_NE(err.find("enccheck: edited.json:4: default_password is not the kind's\n"), std::string::npos)
	    << r.err;
	EXPECT_EQ(summary_fields(r.err).at("reused"), "4") << r.err;
	const Result fresh = run(dir.path(), {.args = {"t"}});
	EXPECT_EQ(r.out, fresh.out);
}

// A damaged report is said line by line and its good records still used;
// a report that cannot be read is an error before anything is checked.
TEST(ReSweep, DamagedOrMissingReport)
{
	TempDir dir;
	resweep_tree(dir.path() / "t");
	fs::remove(dir.path() / "t" / "f.doc");
	const Result first = run(dir.path(), {.args = {"--json", "t"}});
	ASSERT_EQ(first.status, 1) << first.err;
	std::vector<std::string> lines;
	std::istringstream in(first.out);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	ASSERT_EQ(lines.size(), 6u);
	lines.insert(lines.begin() + 1, "{\"path_hex\":\"zz\"}");
	lines[3] = lines[3].substr(0, lines[3].size() / 2);
	lines.insert(lines.begin() + 4, std::string(2 << 20, 'x'));
	std::string damaged;
	for (const std::string &l : lines)
		damaged += l + "\n";
	std::ofstream(dir.path() / "bad.json", std::ios::binary) << damaged;
	const Result r = run(dir.path(), {.args = {"--since", "bad.json", "--json", "--summary", "t"}});
	EXPECT_EQ(r.status, 2);
	const std::string err = text_lines(r.err);
	EXPECT_NE(err.find("enccheck: bad.json:2: path_hex is not hexadecimal\n"), std::string::npos) << r.err;
	EXPECT_NE(err.find("enccheck: bad.json:4: not JSON\n"), std::string::npos) << r.err;
	EXPECT_NE(err.find("enccheck: bad.json:5: line longer than 1048576 bytes\n"), std::string::npos)
	    << r.err;
	EXPECT_EQ(json_lines(r.out).size(), 6u);
	EXPECT_EQ(summary_fields(r.err).at("reused"), "5") << r.err;

	for (const char *report : {"nowhere.json", "t"}) {
		const Result missing = run(dir.path(), {.args = {"--since", report, "t"}});
		EXPECT_EQ(missing.status, 2) << report;
		EXPECT_EQ(missing.out, "") << report;
		EXPECT_TRUE(missing.err.starts_with("enccheck: " + std::string(report) + ": ")) << missing.err;
	}
	const Result wrong = run(dir.path(), {.args = {"t", "--since"}});
	EXPECT_EQ(wrong.status, 2);
	EXPECT_TRUE(text_lines(wrong.err).starts_with("enccheck: --since: expected a file name\n"))
	    << wrong.err;
}

// Runs the shell command `script` in `dir`, "$@" in it standing for the
// program under test with its runner, so that a test can redirect its
// output as a user's shell does.
Result run_in_shell(const fs::path &dir, const std::string &script)
{
	TempDir sink;
	std::vector<std::string> words = {"sh", "-c", script, "sh"};
	for (const std::string &w : env_words("ENCCHECK_RUNNER"))
		words.push_back(w);
	words.push_back(fs::absolute(env_words("ENCCHECK_PROGRAM").at(0)).string());
	return run_words(dir, words, sink);
}

// A report that is also the run's output ("--since r.json > r.json", which
// the shell empties first, or appends to, or another name of the same file)
// is refused before anything is checked: the run would read an empty or
// moving report and silently sweep everything. Another file is fine.
TEST(ReSweep, ReportThatIsTheOutputIsRefused)
{
	// Wine's handles for the standard streams of a Unix process answer no
	// GetFileInformationByHandle (ERROR_INVALID_HANDLE), so the Windows
	// program cannot tell there; on Windows a redirected stream's can.
	if (windows_program())
		GTEST_SKIP() << "Wine's standard handles tell no file identity";
	TempDir dir;
	resweep_tree(dir.path() / "t");
	const Result first = run(dir.path(), {.args = {"--json", "t"}});
	ASSERT_EQ(first.status, 2) << first.err; // f.doc is damaged
	const std::string report = first.out;
	struct Case {
		const char *script;
		const char *kept; // what r.json holds after the run
	};
	const std::string refused = "enccheck: r.json: the earlier report is also the output\n";
	const Case cases[] = {
	    {"\"$@\" --since r.json --json t > r.json", ""},
	    {"\"$@\" --since r.json --json t >> r.json", nullptr},
	    {"ln -f r.json same.json && \"$@\" --since r.json --json t >> same.json", nullptr},
	    {"\"$@\" --since r.json --csv --summary t > r.json", "\xEF\xBB\xBF"},
	};
	for (const Case &c : cases) {
		std::ofstream(dir.path() / "r.json", std::ios::binary) << report;
		const Result r = run_in_shell(dir.path(), c.script);
		EXPECT_EQ(r.status, 2) << c.script;
		// --summary's record follows, of nothing checked.
		EXPECT_TRUE(text_lines(r.err).starts_with(refused)) << c.script << ": " << r.err;
		const std::string kept = read_all(dir.path() / "r.json");
		if (c.kept == nullptr)
			EXPECT_EQ(kept, report) << c.script;
		else
			EXPECT_TRUE(kept.starts_with(c.kept) && kept.find("t/") == std::string::npos)
			    << c.script << ": " << kept;
	}
	std::ofstream(dir.path() / "r.json", std::ios::binary) << report;
	const Result other = run_in_shell(dir.path(), "\"$@\" --since r.json --json t > s.json");
	EXPECT_EQ(other.status, 2) << other.err; // the damaged f.doc again
	EXPECT_EQ(text_lines(other.err).find("also the output"), std::string::npos) << other.err;
	EXPECT_EQ(json_lines(read_all(dir.path() / "s.json")).size(), 7u);
}

} // namespace
