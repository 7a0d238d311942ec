// The columns of a status line: text cut to a width on a character boundary,
// with what a terminal would not show as one line made '?'.
#include "text/columns.h"

#include <gtest/gtest.h>

namespace {

TEST(Columns, CutsOnCharacterBoundaries)
{
	const struct {
		const char *what;
		std::string text;
		std::size_t columns;
		std::string fit;
	} cases[] = {
	    {"ASCII that fits", "abc", 3, "abc"},
	    {"ASCII cut", "abcdef", 4, "abcd"},
	    {"nothing fits", "abc", 0, ""},
	    {"Greek: two bytes, one column each", "\xCE\x95\xCE\xBB\xCE\xBB", 2, "\xCE\x95\xCE\xBB"},
	    {"a three-byte letter at the edge", "ab\xE2\x82\xAC", 3, "ab\xE2\x82\xAC"},
	    {"CJK takes two columns", "\xE4\xB8\xAD\xE6\x96\x87", 3, "\xE4\xB8\xAD"},
	    {"a wide one that does not fit is left out", "a\xE4\xB8\xAD", 2, "a"},
	    {"an emoji takes two", "\xF0\x9F\x98\x80x", 2, "\xF0\x9F\x98\x80"},
	    {"a combining accent stays on its letter", "e\xCC\x81x", 1, "e\xCC\x81"},
	    {"control characters become '?'", "a\nb\tc\033[K", 9, "a?b?c?[K"},
	    {"C1 controls become '?'", "a\xC2\x9B" "b", 9, "a?b"},
	    {"a byte that is no UTF-8 becomes '?'", "caf\xE9.doc", 9, "caf?.doc"},
	    {"a cut sequence becomes '?'", "ab\xE2\x82", 9, "ab??"},
	    {"an overlong form becomes '?'", "\xC0\xAF", 9, "??"},
	    {"a surrogate becomes '?'", "\xED\xA0\x80", 9, "???"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(fit_columns(c.text, c.columns), c.fit) << c.what;
}

} // namespace
