// The earlier report of --since: its lines read back as records, the walk
// order it is merged in, and the window that matches the names of a
// re-sweep against it in bounded memory.
#include "scanner/record.h"
#include "scanner/since.h"
#include "scanner/walk.h"
#include "temp_dir.h"
#include "text/hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Verdict = Classification::Verdict;
using Password = Classification::Password;

// The JSON line that --json writes for a file named `path` with verdict
// `c`, size `size` and modification time `mtime`.
std::string json_line(const std::string &path, const Classification &c, std::uint64_t size,
		      std::int64_t mtime, const std::string &owner = "ann")
{
	NameEntry e;
	e.path = path;
	CheckResult r;
	r.classification = c;
	if (c.verdict != Verdict::error)
		r.info = FileInfo{size, mtime, owner};
	return record_of(e, r, false).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What --json writes reads back as the record it was made from, whatever
// the verdict, the bytes of the path (invalid UTF-8 among them) and the
// time; a re-sweep's report, with "reused", reads back as well.
TEST(ReportLine, ReadsBackWhatJsonWrites)
{
	struct Case {
		std::string path;
		Classification c;
		std::int64_t mtime;
	};
	const std::vector<Case> cases = {
	    {"t/a.docx", Classification{}, 1797871200},
	    {"t/caf\xe9 \"q\".xls", with_password(encrypted_as("xls-rc4"), Password::default_password,
						  "VelvetSweatshop"),
	     951868799},
	    {"b.pdf", with_password(encrypted_as("pdf-aes-256"), Password::default_password, ""), -1},
	    {"c.xlsx", with_password(encrypted_as("ooxml-agile"), Password::required), 0},
	    {"d.docx", encrypted_as("ooxml-irm"), 253402300799},
	    {"e.xlsx", unrecognized_as("empty file"), 1797871200},
	};
	for (const Case &k : cases) {
		for (const bool reused : {false, true}) {
			std::string line = json_line(k.path, k.c, 4199, k.mtime);
			if (reused)
				line.insert(line.size() - 1, ",\"reused\":true");
			ReportLine r;
			ASSERT_TRUE(parse_report_line(line, r).ok()) << line;
			EXPECT_EQ(r.path, k.path);
			EXPECT_TRUE(r.reusable);
			EXPECT_EQ(r.stamp, (FileStamp{4199, k.mtime, {}})) << line;
			EXPECT_EQ(r.verdict, k.c.verdict);
			EXPECT_EQ(r.owner, "ann");
			EXPECT_EQ(r.reason, k.c.verdict == Verdict::unrecognized ? k.c.reason : "") << line;
			if (k.c.verdict == Verdict::encrypted) {
				EXPECT_EQ(r.kind, k.c.kind);
				EXPECT_EQ(r.password, k.c.password);
				EXPECT_EQ(r.default_password.has_value(),
					  k.c.password == Password::default_password);
				if (r.default_password) {
					EXPECT_EQ(*r.default_password, k.c.default_password);
				}
			}
		}
	}
	// An error, or a file whose size and time were not read, is a record
	// that is checked again.
	ReportLine r;
	ASSERT_TRUE(parse_report_line(json_line("e.doc", error_of("truncated compound file"), 0, 0), r).ok());
	EXPECT_EQ(r.path, "e.doc");
	EXPECT_EQ(r.verdict, Verdict::error);
	EXPECT_FALSE(r.reusable);
	ASSERT_TRUE(parse_report_line(R"({"path_hex":"61","verdict":"regular","size":null,"mtime":null})", r).ok());
	EXPECT_FALSE(r.reusable);
	ASSERT_TRUE(parse_report_line(R"({"path_hex":"61","verdict":"regular"})", r).ok());
	EXPECT_FALSE(r.reusable);
}

// Every kind of the table reads back as its own row, with the answers it
// may have: its default password only when its application has one, and
// the names and passwords the table's own, which a reused verdict points to.
TEST(ReportLine, EveryKindReadsBack)
{
	for (const EncryptionKind &k : encryption_kinds) {
		for (const Password answer : {Password::required, Password::unknown, Password::default_password}) {
			const bool has_default = k.default_password != nullptr;
			const char *text = has_default ? k.default_password->text.data() : "";
			const std::string line =
			    json_line("a", with_password(encrypted_as(k.name), answer, text), 5, 1);
			ReportLine r;
			const std::string why = parse_report_line(line, r).text();
			if (answer == Password::default_password && !has_default) {
				EXPECT_EQ(why, "default_password is not the kind's") << line;
				continue;
			}
			ASSERT_EQ(why, "") << line;
			EXPECT_EQ(r.kind.data(), k.name) << line;
			EXPECT_EQ(r.password, answer) << line;
			if (answer == Password::default_password)
				EXPECT_EQ(r.default_password->data(), k.default_password->text.data()) << line;
			else
				EXPECT_FALSE(r.default_password) << line;
		}
	}
}

// A damaged line is no record, and says why; nothing in it is taken.
TEST(ReportLine, DamagedLinesSayWhy)
{
	const std::string good_tail = R"("size":5,"mtime":"1970-01-01T00:00:01Z"})";
	const std::vector<std::pair<std::string, std::string>> cases = {
	    {"", "not JSON"},
	    {"{\"path_hex\":\"61\"", "not JSON"},
	    {"t/a.docx: regular", "not JSON"},
	    {"[1,2]", "not a JSON object"},
	    {"\"path_hex\"", "not a JSON object"},
	    {R"({"path":"a","verdict":"regular",)" + good_tail, "no path_hex"},
	    {R"({"path_hex":97,"verdict":"regular",)" + good_tail, "no path_hex"},
	    {R"({"path_hex":"6","verdict":"regular",)" + good_tail, "path_hex is not hexadecimal"},
	    {R"({"path_hex":"6z","verdict":"regular",)" + good_tail, "path_hex is not hexadecimal"},
	    {R"({"path_hex":"61",)" + good_tail, "no verdict"},
	    {R"({"path_hex":"61","verdict":"fine",)" + good_tail, "unknown verdict"},
	    {R"({"path_hex":"61","verdict":"encrypted","password":"required",)" + good_tail,
	     "kind is not a kind's name"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"x\nls","password":"required",)" + good_tail,
	     "kind is not a kind's name"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"xls-rc5","password":"required",)" + good_tail,
	     "kind is not a kind's name"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"xls-rc4",)" + good_tail, "no password answer"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"xls-rc4","password":"default",)"
	     R"("default_password":"hunter2",)" + good_tail,
	     "default_password is not the kind's"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"doc-rc4","password":"default",)"
	     R"("default_password":"",)" + good_tail,
	     "default_password is not the kind's"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"xls-rc4","password":"maybe",)" + good_tail,
	     "unknown password answer"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"xls-rc4","password":"default",)" + good_tail,
	     "default_password is not a password"},
	    {R"({"path_hex":"61","verdict":"regular","owner":7,)" + good_tail, "owner is not a name"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"odf","password":"known",)" + good_tail,
	     "password_line is not a line"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"odf","password":"known","password_line":0,)" +
		 good_tail,
	     "password_line is not a line"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"odf","password":"known","password_line":"3",)" +
		 good_tail,
	     "password_line is not a line"},
	    {R"({"path_hex":"61","verdict":"encrypted","kind":"odf","password":"required","bank":7,)" + good_tail,
	     "bank is not a digest"},
	    {R"({"path_hex":"61","verdict":"unrecognized",)" + good_tail, "unrecognized is not a reason"},
	    {R"({"path_hex":"61","verdict":"unrecognized","unrecognized":null,)" + good_tail,
	     "unrecognized is not a reason"},
	    {R"({"path_hex":"61","verdict":"unrecognized","unrecognized":")" + std::string(300, 'x') +
		 "\"," + good_tail,
	     "unrecognized is not a reason"},
	    {R"({"path_hex":"61","verdict":"regular","size":"5","mtime":"1970-01-01T00:00:01Z"})",
	     "size is not a whole number"},
	    {R"({"path_hex":"61","verdict":"regular","size":-5,"mtime":"1970-01-01T00:00:01Z"})",
	     "size is not a whole number"},
	    {R"({"path_hex":"61","verdict":"regular","size":5.5,"mtime":"1970-01-01T00:00:01Z"})",
	     "size is not a whole number"},
	    {R"({"path_hex":"61","verdict":"regular","size":5,"mtime":1})",
	     "mtime is not RFC 3339 time in UTC"},
	    {R"({"path_hex":"61","verdict":"regular","size":5,"mtime":"2026-02-30T00:00:00Z"})",
	     "mtime is not RFC 3339 time in UTC"},
	};
	for (const auto &[line, reason] : cases) {
		ReportLine r;
		const Status s = parse_report_line(line, r);
		EXPECT_TRUE(s.is_damaged()) << line;
		EXPECT_EQ(s.text(), reason) << line;
		EXPECT_FALSE(r.reusable) << line;
	}
}

// The time that utc_time_text writes reads back as the same second, and
// other spellings of a time do not read at all.
TEST(ReportLine, UtcTimeRoundTrip)
{
	for (const std::int64_t t : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{951868799},
				     std::int64_t{951868800}, std::int64_t{1797871200},
				     std::int64_t{-62167219200}, std::int64_t{253402300799}})
		EXPECT_EQ(parse_utc_time(utc_time_text(t)), t) << utc_time_text(t);
	for (const char *text : {"1970-01-01T00:00:00", "1970-01-01 00:00:00Z",
				 "1970-01-01T00:00:00.5Z", "1970-01-01T24:00:00Z",
				 "1970-13-01T00:00:00Z", "1970-01-01T00:60:00Z", "197O-01-01T00:00:00Z",
				 "1970-01-01T00:00:00+01:00"})
		EXPECT_FALSE(parse_utc_time(text)) << text;
}

// walk_before orders paths as a walk yields them: the contents of a folder
// where its name comes, before names that byte order puts first.
TEST(WalkOrder, IsTheOrderOfAWalk)
{
	TempDir dir;
	const fs::path t = dir.path() / "t";
	for (const char *folder : {"b", "b/c", "b-", "a"})
		fs::create_directories(t / folder);
	const std::vector<std::string> files = {"b.xlsx", "b-x.docx", "b/x.doc", "b/c/y.doc", "b/c.doc",
						"b- /z.doc", "b-/w.doc", "a.doc", "a/a.doc", "B.doc", "\xe9.doc"};
	for (const std::string &f : files) {
		fs::create_directories((t / f).parent_path());
		std::ofstream(t / f) << "x";
	}
	Walk walk({t.string()}, Scope());
	std::vector<std::string> walked;
	for (NameEntry e; walk.next(e);)
		walked.push_back(e.path);
	ASSERT_EQ(walked.size(), files.size());
	std::vector<std::string> sorted = walked;
	std::reverse(sorted.begin(), sorted.end());
	std::sort(sorted.begin(), sorted.end(),
		  [](const std::string &a, const std::string &b) { return walk_before(a, b); });
	EXPECT_EQ(sorted, walked);
	EXPECT_TRUE(walk_before("a/b/x.doc", "a/b.xlsx"));
	EXPECT_FALSE(walk_before("a/b.xlsx", "a/b/x.doc"));
	EXPECT_FALSE(walk_before("a", "a"));
	EXPECT_TRUE(walk_before("a", "a/b"));
}

// A report in memory, read in pieces of at most `piece` bytes.
struct MemoryReport {
	std::string bytes;
	std::size_t at = 0, piece = 7;
	bool fail_at_end = false;

	EarlierReport::Read reader()
	{
		return [this](char *buf, std::size_t size) -> long long {
			if (at == bytes.size() && fail_at_end) {
				errno = EIO;
				return -1;
			}
			const std::size_t n = std::min({size, piece, bytes.size() - at});
			bytes.copy(buf, n, at);
			at += n;
			return static_cast<long long>(n);
		};
	}
};

// A report of the regular files `paths`, the size of each its index.
std::string report_of(const std::vector<std::string> &paths)
{
	std::string out;
	for (std::size_t i = 0; i < paths.size(); ++i)
		out += json_line(paths[i], Classification{}, i, 1000) + "\n";
	return out;
}

// The paths "d/NNNN.doc" for n from `from` to `to` - 1.
std::vector<std::string> numbered(int from, int to, const std::string &folder = "d")
{
	std::vector<std::string> paths;
	char name[32];
	for (int i = from; i < to; ++i) {
		std::snprintf(name, sizeof name, "/%04d.doc", i);
		paths.push_back(folder + name);
	}
	return paths;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Each name of `walk` taken from a report of `reported` through a small
// window: how many were found, checking that each found one is the
// record of its own path.
int found_in(const std::vector<std::string> &reported, const std::vector<std::string> &walk,
	     SinceLimits limits, std::vector<std::string> *warnings = nullptr)
{
	MemoryReport m{report_of(reported)};
	std::vector<std::string> said;
	EarlierReport report(m.reader(), "old.json",
			     [&said](const std::string &w) { said.push_back(w); }, limits);
	int found = 0;
	for (const std::string &p : walk) {
		const std::optional<EarlierFile> f = report.take(p);
		// Never another path's record: the size is the index in the report.
		const auto at = std::find(reported.begin(), reported.end(), p);
		if (f) {
			if (at == reported.end()) {
				ADD_FAILURE() << p << " found, not reported";
				continue;
			}
			const auto index = static_cast<std::uint64_t>(at - reported.begin());
			EXPECT_EQ(f->stamp.size, index) << p;
			EXPECT_LE(report.lines_read(), limits.window_records + index + 1);
			++found;
		}
	}
	if (warnings)
		*warnings = said;
	else
		EXPECT_TRUE(said.empty());
	return found;
}

// The same roots in the same order merge in step, whatever was added or
// removed, runs of either far longer than the window among them, and
// however the roots sort; in any other order the records found are still
// the right ones, only fewer.
TEST(EarlierReport, MergesInStepThroughAdditionsAndRemovals)
{
	const SinceLimits small{.window_records = 8};
	const std::vector<std::string> all = numbered(0, 200);
	// Removed: 10 to 109; added: 300 to 399, among the others.
	std::vector<std::string> reported;
	for (int i = 0; i < 200; ++i)
		if (i < 10 || i >= 110)
			reported.push_back(all[static_cast<std::size_t>(i)]);
	// Added where a walk would find them: "d/0010-new-NNN.doc" sorts after
	// "d/0009.doc" and before "d/0110.doc".
	const std::vector<std::string> walked =
	    joined(numbered(0, 10), joined(numbered(0, 100, "d/0010-new-"), numbered(110, 200)));
	// Removed first: the files 10 to 109 are gone.
	EXPECT_EQ(found_in(all, reported, small), 100);
	// Added: 100 new names before the rest.
	EXPECT_EQ(found_in(reported, walked, small), 100);
	// Both at once, the new ones between the survivors.
	std::vector<std::string> mixed;
	for (int i = 0; i < 200; ++i) {
		if (i % 3 != 0)
			mixed.push_back(all[static_cast<std::size_t>(i)]);
		mixed.push_back("d/" + std::to_string(i) + "-new.doc");
	}
	std::sort(mixed.begin(), mixed.end(),
		  [](const std::string &a, const std::string &b) { return walk_before(a, b); });
	EXPECT_EQ(found_in(all, mixed, small), 133);

	// Roots not in walk order ("users" before "projects"), a new name at
	// the end of the first: the second root still merges.
	const std::vector<std::string> two = joined(numbered(0, 50, "users"), numbered(0, 50, "projects"));
	EXPECT_EQ(found_in(two, two, small), 100);
	std::vector<std::string> grown = numbered(0, 50, "users");
	grown.push_back("users/zz new.doc");
	grown = joined(grown, numbered(0, 50, "projects"));
	EXPECT_EQ(found_in(two, grown, small), 100);

	// Another order: right, if slower.
	std::vector<std::string> shuffled = all;
	std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
	EXPECT_LT(found_in(all, shuffled, small), 200);
}

// Records are dropped as soon as the walk is past them: a report far
// longer than the window is read as the walk goes, never ahead of it by
// more than the window, and its bytes bound the window too.
TEST(EarlierReport, ReadsNoFurtherAheadThanTheWindow)
{
	MemoryReport m{report_of(numbered(0, 1000))};
	EarlierReport report(m.reader(), "old.json", [](const std::string &) { FAIL(); },
			     SinceLimits{.window_records = 16});
	EXPECT_TRUE(report.take("d/0000.doc"));
	EXPECT_EQ(report.lines_read(), 16u);
	EXPECT_TRUE(report.take("d/0500.doc"));
	EXPECT_LE(report.lines_read(), 501u + 16u);
	EXPECT_FALSE(report.take("d/0500.doc"));

	MemoryReport b{report_of(numbered(0, 1000))};
	EarlierReport by_bytes(b.reader(), "old.json", [](const std::string &) { FAIL(); },
			       SinceLimits{.window_bytes = 30});
	EXPECT_TRUE(by_bytes.take("d/0000.doc"));
	EXPECT_LE(by_bytes.lines_read(), 3u);
}

// What may not be said again is not: an error is checked again, a file
// without size or time too; encrypted records keep their answers, and
// their strings outlive the window.
TEST(EarlierReport, ErrorsAreCheckedAgain)
{
	MemoryReport m{json_line("a.doc", error_of("truncated compound file"), 5, 5) + "\n" +
		       R"({"path_hex":"622e646f63","verdict":"regular","size":null,"mtime":null})" "\n" +
		       json_line("c.xls", with_password(encrypted_as("xls-rc4"), Password::default_password,
							"VelvetSweatshop"), 9, 99, "bob") +
		       "\n"};
	EarlierReport report(m.reader(), "old.json", [](const std::string &) { FAIL(); });
	EXPECT_FALSE(report.take("a.doc"));
	EXPECT_FALSE(report.take("b.doc"));
	const std::optional<EarlierFile> c = report.take("c.xls");
	ASSERT_TRUE(c);
	EXPECT_EQ(c->stamp, (FileStamp{9, 99, {}}));
	EXPECT_EQ(c->owner, "bob");
	EXPECT_EQ(c->classification.verdict, Verdict::encrypted);
	EXPECT_STREQ(c->classification.kind, "xls-rc4");
	EXPECT_EQ(c->classification.password, Password::default_password);
	EXPECT_STREQ(c->classification.default_password, "VelvetSweatshop");
}

// The answers that a bank may change, "required" and "known", are taken
// again only under the bank of their "bank" key; without a bank, "known" is
// checked again and "required" holds; other answers hold under any bank.
TEST(EarlierReport, BankAnswersHoldUnderTheSameBankAlone)
{
	const std::string digest = "0123456789abcdef";
	const auto line = [](const std::string &path, const char *password, const std::string &extra) {
		return R"({"path_hex":")" + hex_of(path) + R"(","verdict":"encrypted","kind":"odf","password":")" +
		       password + "\"" + extra + R"(,"size":5,"mtime":"1970-01-01T00:00:01Z"})" + "\n";
	};
	const std::string text = line("a", "known", R"(,"password_line":3,"bank":")" + digest + "\"") +
				 line("b", "required", R"(,"password_line":null,"bank":")" + digest + "\"") +
				 line("c", "required", "") + line("d", "unknown", "") +
				 line("e", "known", R"(,"password_line":2,"bank":"fedcba9876543210")");
	struct Case {
		std::string bank;
		std::vector<bool> reused; // a to e
	};
	const std::vector<Case> cases = {
	    {digest, {true, true, false, true, false}},
	    {"", {false, true, true, true, false}},
	    {"ffffffffffffffff", {false, false, false, true, false}},
	};
	for (const Case &k : cases) {
		MemoryReport m{text};
		EarlierReport report(m.reader(), "old.json", [](const std::string &) { FAIL(); });
		report.use_bank(k.bank);
		const char *names[] = {"a", "b", "c", "d", "e"};
		for (std::size_t i = 0; i < 5; ++i) {
			const std::optional<EarlierFile> f = report.take(names[i]);
			EXPECT_EQ(f.has_value(), k.reused[i]) << names[i] << " under " << k.bank;
			if (f && i == 0) {
				EXPECT_EQ(f->classification.password, Password::known);
				EXPECT_EQ(f->classification.password_line, 3u);
			}
		}
	}
}

// A damaged report: each damaged line is said with its number and
// skipped, the good ones around it still used; a line past the bound is
// skipped without being held; a byte-order mark, CRLF, blank lines and a
// last line without its newline are no damage. Past max_damaged lines, or
// when reading fails, the rest of the report is left.
TEST(EarlierReport, DamageIsSaidAndSkipped)
{
	const std::string a = json_line("a.doc", Classification{}, 1, 1);
	const std::string b = json_line("b.doc", Classification{}, 2, 2);
	const std::string c = json_line("c.doc", Classification{}, 3, 3);
	MemoryReport m{"\xEF\xBB\xBF" + a + "\r\n\n  \nnot json\n" + std::string(5000, '[') + "\n" +
		       R"({"path_hex":"zz","verdict":"regular"})" "\n" + b + "\n" + c};
	std::vector<std::string> said;
	EarlierReport report(m.reader(), "old.json", [&said](const std::string &w) { said.push_back(w); },
			     SinceLimits{.max_line = 4096});
	EXPECT_TRUE(report.take("a.doc"));
	EXPECT_TRUE(report.take("b.doc"));
	EXPECT_TRUE(report.take("c.doc"));
	EXPECT_EQ(said, (std::vector<std::string>{"old.json:4: not JSON",
						  "old.json:5: line longer than 4096 bytes",
						  "old.json:6: path_hex is not hexadecimal"}));

	std::string damaged;
	for (int i = 0; i < 5; ++i)
		damaged += "{}\n";
	MemoryReport d{damaged + a + "\n"};
	said.clear();
	EarlierReport left(d.reader(), "old.json", [&said](const std::string &w) { said.push_back(w); },
			   SinceLimits{.max_damaged = 3});
	EXPECT_FALSE(left.take("a.doc"));
	ASSERT_EQ(said.size(), 4u);
	EXPECT_EQ(said.back(), "old.json: more than 3 damaged lines; the rest of it is not used");

	MemoryReport f{a + "\n" + b + "\n", 0, 7, true};
	said.clear();
	EarlierReport failing(f.reader(), "old.json", [&said](const std::string &w) { said.push_back(w); });
	EXPECT_TRUE(failing.take("a.doc"));
	EXPECT_TRUE(failing.take("b.doc"));
	EXPECT_EQ(said, (std::vector<std::string>{
			    "old.json: Input/output error; the rest of it is not used"}));
}

} // namespace
