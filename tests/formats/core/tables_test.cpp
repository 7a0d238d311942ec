// The tables of formats and kinds, and the lists that README, the manual
// page and the bash completion (as the build writes them) give of them: the
// same extensions and the same kinds, so that none is kept by hand in a
// second place.
#include "formats/format_table.h"
#include "formats/core/kinds.h"
#include "formats/core/byte_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The bytes of the file at `path`.
std::string file_bytes(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	EXPECT_TRUE(in) << path;
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// The text of the file at `relative` in the source tree.
std::string source_file(const std::string &relative)
{
	return file_bytes(fs::path(ENCCHECK_EXAMPLES).parent_path() / relative);
}

// The words of `text` between spaces, tabs and line ends.
std::vector<std::string> words_of(const std::string &text)
{
	std::istringstream in(text);
	std::vector<std::string> out;
	for (std::string w; in >> w;)
		out.push_back(w);
	return out;
}

std::multiset<std::string> table_extensions()
{
	std::multiset<std::string> out;
	for (const std::string_view e : document_extensions())
		out.emplace(e);
	return out;
}

// The text of `text` that `pattern`'s first group matches, its roff "\-"
// made "-"; empty, and a failure, when it does not match.
std::string found(const std::string &text, const std::string &pattern, const std::string &where)
{
	std::smatch m;
	if (!std::regex_search(text, m, std::regex(pattern))) {
		ADD_FAILURE() << where << " has no match for " << pattern;
		return {};
	}
	return std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-");
}

} // namespace

// The table's extensions are distinct, lowercase, and those that a walk
// checks; a workbook's are those that start with "xl".
TEST(Tables, ExtensionsAreDistinctAndChecked)
{
	const std::multiset<std::string> exts = table_extensions();
	EXPECT_EQ(std::set<std::string>(exts.begin(), exts.end()).size(), exts.size());
	for (const std::string &e : exts) {
		EXPECT_TRUE(is_document_extension(e)) << e;
		std::string upper = e;
		for (char &c : upper)
			if (c >= 'a' && c <= 'z')
				c = static_cast<char>(c - 'a' + 'A');
		EXPECT_TRUE(is_document_extension(upper)) << upper;
		EXPECT_EQ(is_workbook_name("dir/a." + upper), e.starts_with("xl")) << e;
	}
	for (const char *no : {"", "x", "txt", "xlsxx", "xls ", "docx.", "pd"})
		EXPECT_FALSE(is_document_extension(no)) << no;
	for (const char *no : {"a.xlsx/b", "xlsx", "a.xlsx.bak", "a.docx"})
		EXPECT_FALSE(is_workbook_name(no)) << no;
}

// README's list of the extensions a walk checks is the table's; the
// manual page's and the completion's after -e, which the build writes from
// the table's source, are the table's in its order.
TEST(Tables, ExtensionListsAreTheTables)
{
	const std::multiset<std::string> want = table_extensions();
	const std::string readme = source_file("README.md");
	const std::string listed = found(readme, R"(a ZIP, 7z or RAR archive, an\s+OpenPGP message or a CMS message or mail \(([a-z0-9\s]+)\))", "README");
	const std::vector<std::string> readme_words = words_of(listed);
	EXPECT_EQ(std::multiset<std::string>(readme_words.begin(), readme_words.end()), want) << listed;

	const std::vector<std::string> in_order(document_extensions().begin(), document_extensions().end());
	const std::string page = found(file_bytes(ENCCHECK_MAN_PAGE),
				       R"(\nThe documents' extensions: ([a-z0-9\s]+)\.\n)", "the manual page");
	EXPECT_EQ(words_of(page), in_order) << page;

	const std::string completion = found(file_bytes(ENCCHECK_COMPLETION),
					     R"re(--extension\)\s*COMPREPLY=\(\$\(compgen -W "([a-z0-9\s]+)")re",
					     "the completion");
	EXPECT_EQ(words_of(completion), in_order) << completion;
}

// The reason of the verdict unrecognized names each row of the table by its
// short name, once, and nothing else: "not a " the names, the last after
// " or ", then " archive".
TEST(Tables, UnrecognizedReasonNamesEveryFormat)
{
	const std::string reason = unrecognized_format;
	ASSERT_TRUE(reason.starts_with("not a ")) << reason;
	// Each row's short name, as words of their own, once.
	const auto is_word_end = [&](std::size_t at) {
		return at == reason.size() || reason[at] == ' ' || reason[at] == ',';
	};
	for (const FormatNames &f : format_names) {
		const std::string name = f.short_name;
		int found = 0;
		for (std::size_t at = reason.find(name); at != std::string::npos; at = reason.find(name, at + 1))
			if (reason[at - 1] == ' ' && is_word_end(at + name.size()))
				++found;
		EXPECT_EQ(found, 1) << name << " in " << reason;
	}
}

// README's table of kinds and the manual page's list name the kinds of the
// table, in its order; each name is found as its own row.
TEST(Tables, KindListsAreTheTables)
{
	std::vector<std::string> want;
	for (const EncryptionKind &k : encryption_kinds) {
		want.emplace_back(k.name);
		EXPECT_EQ(find_kind(k.name), &k) << k.name;
	}
	EXPECT_EQ(find_kind("xls"), nullptr);
	EXPECT_EQ(find_kind(""), nullptr);

	const std::string readme = source_file("README.md");
	const std::size_t at = readme.find("### Kinds of encryption");
	ASSERT_NE(at, std::string::npos);
	const std::string section = readme.substr(at, readme.find("\n### ", at + 1) - at);
	std::vector<std::string> readme_kinds;
	static const std::regex row(R"(\n\| `([a-z0-9-]+)` \|)");
	for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator(); ++it)
		readme_kinds.push_back((*it)[1].str());
	EXPECT_EQ(readme_kinds, want);

	const std::string page = found(file_bytes(ENCCHECK_MAN_PAGE),
				       R"(\n\\fIKIND\\fR is one of ([a-z0-9\\, \n-]+?)\.\n)", "the manual page");
	std::vector<std::string> page_kinds;
	for (std::string w : words_of(page)) {
		if (w.ends_with(','))
			w.pop_back();
		if (w != "or")
			page_kinds.push_back(w);
	}
	EXPECT_EQ(page_kinds, want);
}

// Every kind that a list of fixtures (tests/data/*/kinds.tsv) says a file
// has is a kind of the table.
TEST(Tables, FixturesKindsAreTheTables)
{
	static const std::regex kind(R"(\tencrypted \(([a-z0-9-]+)[,)])");
	const fs::path data = fs::path(ENCCHECK_EXAMPLES).parent_path() / "tests" / "data";
	int seen = 0;
	for (const fs::directory_entry &dir : fs::directory_iterator(data)) {
		if (!fs::exists(dir.path() / "kinds.tsv"))
			continue;
		const std::string list = "tests/data/" + dir.path().filename().string() + "/kinds.tsv";
		const std::string text = source_file(list);
		for (auto it = std::sregex_iterator(text.begin(), text.end(), kind); it != std::sregex_iterator();
		     ++it, ++seen)
			EXPECT_NE(find_kind((*it)[1].str()), nullptr) << list << ": " << (*it)[1].str();
	}
	EXPECT_GT(seen, 0);
}

// Every real fixture's verdict names a kind of the table, and a file that
// opens without a password does so with its kind's default password: what
// a re-sweep reads back (record.h) is what the checks say.
TEST(Tables, FixturesVerdictsAreTheTables)
{
	const fs::path data = fs::path(ENCCHECK_EXAMPLES).parent_path() / "tests" / "data";
	std::set<std::string> kinds, defaults;
	for (const fs::directory_entry &file : fs::recursive_directory_iterator(data)) {
		if (!file.is_regular_file())
			continue;
		const std::string bytes = file_bytes(file.path());
		MemorySource src(bytes);
		const Classification c = classify(src, file.path().string());
		if (c.verdict != Classification::Verdict::encrypted)
			continue;
		const EncryptionKind *k = find_kind(c.kind);
		ASSERT_NE(k, nullptr) << file.path() << ": " << c.kind;
		kinds.insert(k->name);
		if (c.password != Classification::Password::default_password)
			continue;
		ASSERT_NE(k->default_password, nullptr) << file.path();
		EXPECT_EQ(std::string_view(c.default_password), k->default_password->text) << file.path();
		defaults.insert(k->name);
	}
	// The fixtures hold packages, workbooks, presentations and PDFs that
	// open without a password.
	for (const char *k : {"ooxml-agile", "ooxml-standard", "xls-rc4", "pdf-aes-256"})
		EXPECT_TRUE(defaults.contains(k)) << k;
	EXPECT_GE(kinds.size(), 8u);
}
