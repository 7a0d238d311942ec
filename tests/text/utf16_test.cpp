// UTF-16 made UTF-8: byte orders, surrogate pairs, what cannot be decoded,
// and pieces that end anywhere.
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf16, ByteOrderMarks)
{
	EXPECT_EQ(utf16_bom("\xFF\xFE"), Utf16Order::little);
	EXPECT_EQ(utf16_bom("\xFE\xFF" "\0a"s), Utf16Order::big);
	EXPECT_EQ(utf16_bom("\xFF"), std::nullopt);
	EXPECT_EQ(utf16_bom("\xEF\xBB\xBF"), std::nullopt);
	EXPECT_EQ(utf16_bom(""), std::nullopt);
}

// Each text decodes the same whole and in pieces of every size.
TEST(Utf16, DecodesInAnyPieces)
{
	const struct {
		const char *what;
		std::string bytes; // little-endian
		std::string utf8;
	} cases[] = {
	    {"ASCII", "a\0.\0x\0"s, "a.x"},
	    {"two-byte UTF-8", "\xE9\0"s, "\xC3\xA9"},
	    {"three-byte UTF-8", "\xAC\x20"s, "\xE2\x82\xAC"},
	    {"a surrogate pair", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
	    {"a high surrogate without its low one", "\x3D\xD8" "a\0"s, "\xEF\xBF\xBD" "a"},
	    {"a low surrogate alone", "\x00\xDE" "a\0"s, "\xEF\xBF\xBD" "a"},
	    {"a high surrogate at the end", "a\0\x3D\xD8"s, "a\xEF\xBF\xBD"},
	    {"an odd byte at the end", "a\0b"s, "a\xEF\xBF\xBD"},
	    {"U+0000", "\0\0"s, "\0"s},
	};
	for (const auto &c : cases)
		for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
			Utf16Decoder d(Utf16Order::little);
			std::string out;
			for (std::size_t at = 0; at < c.bytes.size(); at += piece)
				d.feed(std::string_view(c.bytes).substr(at, piece), out);
			d.finish(out);
			EXPECT_EQ(out, c.utf8) << c.what << ", pieces of " << piece;
		}
}

TEST(Utf16, BigEndian)
{
	Utf16Decoder d(Utf16Order::big);
	std::string out;
	d.feed("\0a\0\xE9\xD8\x3D\xDE\x00"s, out);
	d.finish(out);
	EXPECT_EQ(out, "a\xC3\xA9\xF0\x9F\x98\x80");
}

} // namespace
