// Cleaning of list lines: the table of lines and names, and the equivalence of
// the one-pass cleaning with repeated single steps.
#include "classic/name_clean.h"
#include "name_clean_step.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// What applying the single cleaning step once per byte leaves of `line`.
std::string step_repeatedly(std::string line)
{
	line.resize(1023, '\0');
	const std::size_t times = std::strlen(line.c_str());
	for (std::size_t k = 0; k < times; ++k)
		clean_step(line.data());
	return line.c_str();
}

std::string clean(std::string line)
{
	line.resize(1023, '\0');
	const std::size_t n = clean_name(line.data());
	EXPECT_EQ(n, std::strlen(line.c_str()));
	return line.c_str();
}

struct Row {
	const char *line;
	const char *name;
};

const Row rows[] = {
    {"a.xlsx\r\n", "a.xlsx"},
    {"a.xlsx\n", "a.xlsx"},
    {"my file.xlsx\r\n", "my file.xlsx"},
    {" lead.xlsx\n", " lead.xlsx"},
    {"\xEF\xBB\xBF" "a.xlsx\r\n", "a.xlsx"},
    {"\xEF\xBB\xBF\xEF\xBB\xBF" "a.xlsx\n", "a.xlsx"},
    {"\xEF\xBB\xBF\n", ""},
    {"\n", ""},
    {"", ""},
    {"   \r\n", ""},
    {"a\tb", "a"},
    {"\xC3\xA9.xlsx\n", "\xC3\xA9.xlsx"},
    {"\x7F.x", "\x7F.x"},
    {"a.xlsx\xEF\xBB\xBF\n", "a.xlsx\xEF\xBB\xBF"},
    {"\xEF\xBBX.xlsx\n", "\xEF\xBBX.xlsx"},
    {"\xEF\xBB\xBF my.xlsx\n", " my.xlsx"},
    {"a.xlsx \n", "a.xlsx"},
    {"a.xlsx \r\n", "a.xlsx"},
    {"a b \t c\n", "a b"},
    {"\xEF\xBB\xBF \n", ""},
    {"\xEF\xBB\xBF \xEF\xBB\xBF" "a\n", " \xEF\xBB\xBF" "a"},
    {"\x01" "a.xlsx\n", ""},
};

// Names a row by its line, with bytes outside printable ASCII as \xNN.
void PrintTo(const Row &r, std::ostream *os)
{
	static const char digits[] = "0123456789ABCDEF";
	*os << '"';
	for (const char *p = r.line; *p != '\0'; ++p) {
		const auto c = static_cast<unsigned char>(*p);
		if (c > 0x20 && c < 0x7F)
			*os << *p;
		else
			*os << "\\x" << digits[c >> 4] << digits[c & 0xF];
	}
	*os << '"';
}

class CleaningTable : public testing::TestWithParam<Row> {};

// Each line of the table cleans to its name, in one pass and step by step.
TEST_P(CleaningTable, GivesTheName)
{
	EXPECT_EQ(clean(GetParam().line), GetParam().name);
	EXPECT_EQ(step_repeatedly(GetParam().line), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Lines, CleaningTable, testing::ValuesIn(rows));

// A zero byte ends the line for the cleaning: what follows it is ignored.
TEST(Cleaning, StopsAtZeroByte)
{
	char line[] = "a.xlsx\0b.xlsx\n";
	EXPECT_EQ(clean_name(line), 6u);
	EXPECT_STREQ(line, "a.xlsx");
}

// On random lines of the bytes that matter, the one-pass cleaning leaves
// what repeated single steps leave.
TEST(Cleaning, OnePassEqualsRepeatedSteps)
{
	static const char alphabet[] = {'\xEF', '\xBB', '\xBF', ' ', 'a', '\r',
					'\n', '\t', '\x7F', '\x01', '\xC3'};
	std::mt19937 rng(20261221);
	std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
	std::uniform_int_distribution<int> length(0, 40);

	for (int round = 0; round < 20000; ++round) {
		std::string line;
		const int n = length(rng);
		for (int k = 0; k < n; ++k)
			line += alphabet[pick(rng)];
		// Runs of marks at the start are the case that needs many steps.
		if (round % 3 == 0)
			line.insert(0, "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF");
		ASSERT_EQ(clean(line), step_repeatedly(line)) << testing::PrintToString(line);
	}
}

} // namespace
