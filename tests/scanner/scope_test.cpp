// The scope of a walk: which names the options -E, -d, -e and -a keep,
// which folders -x lets the walk enter, and what -E and -e accept.
#include "scanner/scope.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One name a walk meets: in the folder `below`, `depth` levels down.
struct Name {
	const char *below, *name;
	bool folder;
	std::size_t depth;
	bool kept;
};

// Each option alone over the names it should keep and leave out, with the
// default name rule (documents only) for files unless the case says.
TEST(Scope, KeepsNames)
{
	const struct {
		const char *what;
		ScopeOptions options;
		bool any_case;
		std::vector<Name> names;
	} cases[] = {
	    {"by default: every folder, the documents by extension, at any depth",
	     {},
	     false,
	     {{"", "a", true, 1, true},
	      {"a/b/c/d/e/f", "g.XLSX", false, 7, true},
	      {"", "notes.txt", false, 1, false}}},
	    {"a name glob matches files and folders at any depth, not the path",
	     {.exclude = {".snapshot", "~$*", "*.bak.doc"}},
	     false,
	     {{"", ".snapshot", true, 1, false},
	      {"a/b", ".snapshot", true, 3, false},
	      {"a", ".snapshot", false, 2, false},
	      {"", ".snapshots", true, 1, true},
	      {"", "~$report.docx", false, 1, false},
	      {"", "x~$report.docx", false, 1, true},
	      {"x", "old.bak.doc", false, 2, false},
	      {".snapshot.d", "a.doc", false, 2, true}}},
	    {"exact bytes where names keep their case",
	     {.exclude = {"Thumbs*", "[A-C]*"}},
	     false,
	     {{"", "thumbs.doc", false, 1, true},
	      {"", "Thumbs.doc", false, 1, false},
	      {"", "b.doc", false, 1, true},
	      {"", "B.doc", false, 1, false}}},
	    {"either case where names do, as on Windows",
	     {.exclude = {"Thumbs*", "[A-C]*", "Old/Tmp"}},
	     true,
	     {{"", "thumbs.doc", false, 1, false},
	      {"", "b.doc", false, 1, false},
	      {"", "d.doc", false, 1, true},
	      {"old", "TMP", true, 2, false}}},
	    {"a glob with '/' matches the whole path below the root",
	     {.exclude = {"a/tmp", "x/*/cache", "/top.doc"}},
	     false,
	     {{"a", "tmp", true, 2, false},
	      {"b/a", "tmp", true, 3, true},
	      {"", "tmp", true, 1, true},
	      {"x/y", "cache", true, 3, false},
	      {"x/y/z", "cache", true, 4, true},
	      {"x", "cache", true, 2, true},
	      {"", "top.doc", false, 1, false},
	      {"a", "top.doc", false, 2, true}}},
	    {"** stands for any number of folders, none included",
	     {.exclude = {"**/hourly.*", "arch/**/*.xls"}},
	     false,
	     {{"", "hourly.0", true, 1, false},
	      {"a/.snapshot", "hourly.0", true, 3, false},
	      {"arch", "a.xls", false, 2, false},
	      {"arch/2019/q1", "a.xls", false, 4, false},
	      {"arc/2019", "a.xls", false, 3, true},
	      {"arch/2019", "a.xlsx", false, 3, true}}},
	    {"a trailing '/' matches folders alone",
	     {.exclude = {"build*/", "a/out*//"}},
	     false,
	     {{"", "build", true, 1, false},
	      {"", "build.doc", false, 1, true},
	      {"a", "out", true, 2, false},
	      {"a", "out.doc", false, 2, true}}},
	    {"-d 1: the names in the root, no folder to enter",
	     {.max_depth = 1},
	     false,
	     {{"", "a.doc", false, 1, true}, {"", "a", true, 1, false}, {"a", "b.doc", false, 2, false}}},
	    {"-d 3: folders less deep than 3, files at most 3 deep",
	     {.max_depth = 3},
	     false,
	     {{"a", "b", true, 2, true},
	      {"a/b", "c", true, 3, false},
	      {"a/b", "c.doc", false, 3, true},
	      {"a/b/c", "d.doc", false, 4, false}}},
	    {"-e replaces the list: any case, a leading dot, a suffix of dots",
	     {.extensions = {"TXT", ".csv", "tar.gz"}},
	     false,
	     {{"", "notes.txt", false, 1, true},
	      {"", "notes.Txt", false, 1, true},
	      {"", "t.CSV", false, 1, true},
	      {"", "a.tar.gz", false, 1, true},
	      {"", "a.gz", false, 1, false},
	      {"", "a.xlsx", false, 1, false},
	      {"", "atxt", false, 1, false},
	      {"", "txt", false, 1, false},
	      {"", ".txt", false, 1, true},
	      {"", "a.txt", true, 1, true}}},
	    {"-a keeps every file, and still the exclusions leave some out",
	     {.exclude = {"*.tmp"}, .all_files = true},
	     false,
	     {{"", "notes.txt", false, 1, true}, {"", "x.tmp", false, 1, false}}},
	};
	for (const auto &c : cases) {
		const Scope scope(c.options, c.any_case);
		for (const Name &n : c.names)
			EXPECT_EQ(scope.keeps(n.below, n.name, n.folder, n.depth), n.kept)
			    << c.what << ": " << n.below << " / " << n.name << (n.folder ? " (folder)" : "");
	}
}

// -x enters only the folders on the root's volume; where either identity is
// unknown, the folder is entered; without -x, every folder.
TEST(Scope, EntersFoldersOnTheRootsVolume)
{
	const Scope one(ScopeOptions{.one_file_system = true}), any;
	const FolderId root{7, 2}, same{7, 40}, other{8, 40}, unknown{9, 0};
	EXPECT_TRUE(one.enters(same, root));
	EXPECT_FALSE(one.enters(other, root));
	EXPECT_TRUE(one.enters(unknown, root));
	EXPECT_TRUE(one.enters(other, unknown));
	EXPECT_TRUE(any.enters(other, root));
	EXPECT_TRUE(Scope(ScopeOptions{.follow_links = true}).follows_links());
	EXPECT_FALSE(any.follows_links());
}

TEST(Scope, WhatTheOptionsAccept)
{
	EXPECT_TRUE(exclude_error(".snapshot").ok());
	EXPECT_TRUE(exclude_error("a/").ok());
	EXPECT_TRUE(exclude_error("").is_invalid());
	EXPECT_TRUE(exclude_error("//").is_invalid());
	EXPECT_TRUE(extension_error("xlsx").ok());
	EXPECT_TRUE(extension_error(".xlsx").ok());
	EXPECT_TRUE(extension_error("tar.gz").ok());
	EXPECT_TRUE(extension_error("").is_invalid());
	EXPECT_TRUE(extension_error(".").is_invalid());
	EXPECT_TRUE(extension_error("a/b").is_invalid());
	EXPECT_EQ(path_below("", "a"), "a");
	EXPECT_EQ(path_below("a/b", "c.doc"), "a/b/c.doc");
}

// An --exclude-from file's lines: each a glob as -E takes it, its line end
// and a leading byte-order mark removed, empty lines skipped, '#' and
// spaces kept; the first line that is no glob is named by its number.
TEST(Scope, ExcludeFromLines)
{
	const struct {
		const char *text;
		std::vector<std::string> globs;
		const char *error;
	} cases[] = {
	    {"", {}, ""},
	    {".snapshot\n#recycle\n~$*", {".snapshot", "#recycle", "~$*"}, ""},
	    {"\xEF\xBB\xBF/tmp\r\n\r\n\n a b \r\n", {"/tmp", " a b "}, ""},
	    {"a\r\r\n", {"a\r"}, ""},
	    {"a\n\n/\nb\n", {"a"}, "3: expected a glob, such as .snapshot"},
	};
	for (const auto &c : cases) {
		std::vector<std::string> globs = {"-E"};
		const Status s = exclude_lines(c.text, globs);
		EXPECT_EQ(s.text(), c.error) << c.text;
		EXPECT_EQ(s.ok(), *c.error == '\0') << c.text;
		std::vector<std::string> want = {"-E"};
		want.insert(want.end(), c.globs.begin(), c.globs.end());
		EXPECT_EQ(globs, want) << c.text;
	}
}

// An --exclude-from file in UTF-16 with its byte-order mark, as Windows
// PowerShell 5.1 writes one, is read as its UTF-8; without the mark, its
// zero bytes are refused.
TEST(Scope, ExcludeFromLinesInUtf16)
{
	const struct {
		std::string text;
		std::vector<std::string> globs;
		const char *error;
	} cases[] = {
	    {utf16_text(u".snapshot\r\n\r\n#recycle\r\n"), {".snapshot", "#recycle"}, ""},
	    {utf16_text(u"caf\u00E9\n\U0001F600*", true), {"caf\xC3\xA9", "\xF0\x9F\x98\x80*"}, ""},
	    {utf16_text(u"\uFEFFa"), {"\xEF\xBB\xBF" "a"}, ""},
	    {utf16_text(u""), {}, ""},
	    {utf16_text(u"a\r\n/\r\n"), {"a"}, "2: expected a glob, such as .snapshot"},
	    // Without the mark: bytes, whose zero bytes no glob holds.
	    {utf16_text(u"a\n", false, false), {}, "1: the line holds a zero byte"},
	    {"a\nb" + std::string(1, '\0'), {"a"}, "2: the line holds a zero byte"},
	};
	for (const auto &c : cases) {
		std::vector<std::string> globs;
		const Status s = exclude_lines(c.text, globs);
		EXPECT_EQ(s.text(), c.error) << c.text;
		EXPECT_EQ(globs, c.globs) << c.text;
	}
}

} // namespace
