// The wildcards that the Windows program expands itself: where the last
// component starts, whether it holds one, and how names match; and the
// globs of --exclude, with classes and with or without case.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(Wildcard, LastComponent)
{
	EXPECT_EQ(last_component_at("a.xlsx"), 0u);
	EXPECT_EQ(last_component_at("docs\\*.xlsx"), 5u);
	EXPECT_EQ(last_component_at("docs/sub/*.xlsx"), 9u);
	EXPECT_EQ(last_component_at("C:*.xls"), 2u);
	EXPECT_TRUE(has_wildcard("*.xlsx"));
	EXPECT_TRUE(has_wildcard("docs\\a?.xls"));
	EXPECT_FALSE(has_wildcard("do*cs\\a.xls")) << "only the last component is expanded";
	EXPECT_FALSE(has_wildcard("\\\\?\\C:\\docs\\a.xls")) << "the extended-length prefix";
	EXPECT_FALSE(has_wildcard("docs\\"));
}

TEST(Wildcard, Matches)
{
	const struct {
		const char *pattern, *name;
		bool match;
	} cases[] = {
	    {"*.xlsx", "budget.xlsx", true},
	    {"*.xlsx", "budget.XLSX", true},
	    {"*.XLS?", "budget.xlsx", true},
	    {"*.xlsx", "budget.xls", false},
	    {"*.xlsx", ".xlsx", true},
	    {"*", "anything at all", true},
	    {"*", "", true},
	    {"?", "", false},
	    {"a?c", "abc", true},
	    {"a?c", "ac", false},
	    {"a?c", "a\xC3\xA9" "c", true},
	    {"a??c", "a\xC3\xA9" "c", false},
	    {"*a*b*c", "xaybzc", true},
	    {"*a*b*c", "xaybz", false},
	    {"a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaa", false},
	    {"report*2019*.doc", "report final 2019 v2.doc", true},
	    {"\xC3\x89t\xC3\xA9*", "\xC3\x89t\xC3\xA9.xls", true},
	    {"exact.doc", "exact.doc", true},
	    {"exact.doc", "exact.docx", false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// Windows' wildcards have no classes: a '[' in a name is matched as it is.
TEST(Wildcard, BracketIsPlainForWindowsWildcards)
{
	EXPECT_TRUE(wildcard_match("[a]*", "[a] draft.doc"));
	EXPECT_FALSE(wildcard_match("[a]*", "a draft.doc"));
}

// The globs of --exclude: classes, ranges and negation of one character
// (UTF-8 included), a ']' as first member, an unclosed '[' as itself; and
// case, folded for ASCII letters only, or exact bytes.
TEST(Wildcard, GlobsWithClassesAndCase)
{
	const WildcardRules exact{false, true}, folded{true, true};
	const struct {
		const char *pattern, *name;
		WildcardRules rules;
		bool match;
	} cases[] = {
	    {"[abc].doc", "b.doc", exact, true},
	    {"[abc].doc", "d.doc", exact, false},
	    {"[abc].doc", "B.doc", exact, false},
	    {"[abc].doc", "B.doc", folded, true},
	    {"[a-c]?", "bx", exact, true},
	    {"[a-c]?", "dx", exact, false},
	    {"[A-Z]*", "x.doc", folded, true},
	    {"[A-Z]*", "x.doc", exact, false},
	    {"[!~]*.doc", "~$a.doc", exact, false},
	    {"[!~]*.doc", "a.doc", exact, true},
	    {"[^~]*", "~", exact, false},
	    {"[]x]", "]", exact, true},
	    {"[]x]", "x", exact, true},
	    {"[!]]", "]", exact, false},
	    {"[a-]", "-", exact, true},
	    {"[ab", "[ab", exact, true},
	    {"[ab", "a", exact, false},
	    {"[\xC3\xA9\xC3\xA8]t\xC3\xA9", "\xC3\xA8t\xC3\xA9", exact, true},
	    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", exact, true},
	    {"[\xC3\xA0-\xC3\xBF]", "e", exact, false},
	    {"[!a]", "\xC3\xA9", exact, true},
	    {"[\xE9]", "\xE9", exact, true},
	    {"*[0-9][0-9].bak", "old 12.bak", exact, true},
	    {"*[0-9][0-9].bak", "old 1x.bak", exact, false},
	    {"Thumbs.db", "thumbs.db", exact, false},
	    {"Thumbs.db", "thumbs.db", folded, true},
	    {"\xC3\x89*", "\xC3\xA9t\xC3\xA9", folded, false},
	    {"*~", "a.doc~", exact, true},
	    {"a*a*a*[b]", "aaaaaaaaaaaaaaaaaaaaaaaa", exact, false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(wildcard_match(c.pattern, c.name, c.rules), c.match)
		    << c.pattern << " / " << c.name << (c.rules.any_case ? " (any case)" : "");
}

} // namespace
