// Names shown on one line: each control character escaped visibly, every
// other byte kept.
#include "text/shown.h"

#include <gtest/gtest.h>

namespace {

TEST(Shown, EscapesControlCharactersAlone)
{
	const struct {
		const char *what;
		std::string name;
		std::string shown;
	} cases[] = {
	    {"a plain name is kept", "budget 2026.xlsx", "budget 2026.xlsx"},
	    {"UTF-8 and backslashes are kept", "C:\\caf\xC3\xA9\\\xE4\xB8\xAD.doc",
	     "C:\\caf\xC3\xA9\\\xE4\xB8\xAD.doc"},
	    {"a newline cannot start a forged line", "a\nfake.xlsx: regular\nz.xlsx",
	     "a\\nfake.xlsx: regular\\nz.xlsx"},
	    {"zero, tab and CR by name", std::string("a\0b\tc\rd", 7), "a\\0b\\tc\\rd"},
	    {"ESC and the other C0 controls in hex", "\x1B[2J\x01\x1F", "\\x1B[2J\\x01\\x1F"},
	    {"DEL in hex", "a\x7F", "a\\x7F"},
	    {"a C1 control in UTF-8, both its bytes", "a\xC2\x9B" "1m", "a\\xC2\\x9B1m"},
	    {"the character after the C1 range is kept", "\xC2\xA0", "\xC2\xA0"},
	    {"a lone byte 0x80 to 0x9F in hex", "caf\x9B" "x", "caf\\x9Bx"},
	    {"another byte that is no UTF-8 is kept", "caf\xE9.doc", "caf\xE9.doc"},
	    {"a cut sequence: its lead kept, its lone 0x82 in hex", "ab\xE2\x82", "ab\xE2\\x82"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(shown(c.name), c.shown) << c.what;
}

// Appending keeps what is there already.
TEST(Shown, AppendsAfterTheLine)
{
	std::string line = "x: ";
	append_shown(line, "a\nb");
	EXPECT_EQ(line, "x: a\\nb");
}

} // namespace
