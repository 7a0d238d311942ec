// The manual page (as the build writes it) and --help: the same options, in
// the same order, each with the same value it takes, and the reasons of the
// verdict unrecognized as the verdicts give them.
#include "scanner/options.h"
#include "formats/core/extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The options of one line, as "-a --all-files" or "-j --jobs N" (its value
// in capitals).
std::string options_of(const std::string &line)
{
	static const std::regex word(R"((^|[\s",])(-{1,2}[a-zA-Z0-9][a-z0-9-]*|[A-Z]+)(?=$|[\s",]))");
	std::string out;
	for (auto it = std::sregex_iterator(line.begin(), line.end(), word);
	     it != std::sregex_iterator(); ++it)
		out += (out.empty() ? "" : " ") + (*it)[2].str();
	return out;
}

// The options that --help lists: its lines that start with an option.
std::vector<std::string> help_options()
{
	std::vector<std::string> found;
	std::istringstream help(usage_text());
	for (std::string line; std::getline(help, line);) {
		if (!line.starts_with("  -") && !line.starts_with("      --"))
			continue;
		// The option and its value, up to the gap before the words.
		const std::size_t gap = line.find("  ", line.find('-'));
		found.push_back(options_of(line.substr(0, gap)));
	}
	return found;
}

// The options that the manual page lists: the line after each .TP in its
// OPTIONS section, its roff "\-" made "-" and its font changes dropped.
std::vector<std::string> man_options()
{
	const std::filesystem::path page = ENCCHECK_MAN_PAGE;
	std::ifstream in(page);
	EXPECT_TRUE(in) << page;
	std::vector<std::string> found;
	bool in_options = false, after_tp = false;
	for (std::string line; std::getline(in, line);) {
		if (line.starts_with(".SH"))
			in_options = line == ".SH OPTIONS";
		if (!in_options)
			continue;
		if (after_tp) {
			line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
			line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
			line = std::regex_replace(line, std::regex(R"(^\.B[IR]? )"), "");
			found.push_back(options_of(line));
		}
		after_tp = line == ".TP";
	}
	return found;
}

TEST(ManPage, SameOptionsAsHelp)
{
	const std::vector<std::string> help = help_options();
	ASSERT_GE(help.size(), 10u);
	EXPECT_EQ(help[0], "-a --all-files");
	EXPECT_EQ(man_options(), help);
}

// --help and the manual page give the reasons of the verdict unrecognized
// in the words that the verdicts say, each quoted whole (the page's source
// may break one across lines).
TEST(ManPage, HelpAndPageGiveTheUnrecognizedReasons)
{
	const std::string help = usage_text();
	std::ifstream in(ENCCHECK_MAN_PAGE);
	std::ostringstream text;
	text << in.rdbuf();
	std::string page = text.str();
	ASSERT_FALSE(page.empty()) << ENCCHECK_MAN_PAGE;
	std::replace(page.begin(), page.end(), '\n', ' ');
	for (const char *reason : {unrecognized_empty, unrecognized_format}) {
		const std::string quoted = '"' + std::string(reason) + '"';
		EXPECT_NE(help.find(quoted), std::string::npos) << reason;
		EXPECT_NE(page.find(quoted), std::string::npos) << reason;
	}
}

// --help fits a terminal of 80 columns, and so do the manual page's source
// lines (man fills its text to the terminal itself); each option's words
// start in the same column as the others'.
TEST(ManPage, HelpAndPageWithin80Columns)
{
	std::istringstream help(usage_text());
	for (std::string line; std::getline(help, line);) {
		EXPECT_LE(line.size(), 80u) << line;
		if (!line.starts_with("  -") && !line.starts_with("      --"))
			continue;
		// Words after the option begin at column 19, or on the next line.
		const std::size_t gap = line.find("  ", line.find('-'));
		if (gap != std::string::npos) {
			EXPECT_EQ(line.find_first_not_of(' ', gap), 19u) << line;
		}
	}
	std::ifstream page(ENCCHECK_MAN_PAGE);
	ASSERT_TRUE(page) << ENCCHECK_MAN_PAGE;
	for (std::string line; std::getline(page, line);)
		EXPECT_LE(line.size(), 80u) << line;
}

} // namespace
