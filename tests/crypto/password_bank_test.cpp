// The file of the password bank: its lines as written, in UTF-8 or UTF-16,
// the refusals that name a line alone, and each password's encodings.
#include "crypto/password_bank.h"
#include "bank_fixtures.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// `piece` `n` times over.
std::string repeated(const std::string &piece, std::size_t n)
{
	std::string out;
	for (std::size_t k = 0; k < n; ++k)
		out += piece;
	return out;
}

TEST(BankRead, LinesAsWritten)
{
	struct Case {
		std::string text;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
	    {"", {}},
	    {"a", {"a"}},
	    {"a\n", {"a"}},
	    {"a\r\n\nb", {"a", "", "b"}},
	    {"\n\n", {"", ""}},
	    {" a \t\n", {" a \t"}},
	    // Only a CR before the LF is the line end's.
	    {"a\r\r\nb\r", {"a\r", "b\r"}},
	    // A UTF-8 byte-order mark starts the file, not its first password;
	    // past the start, U+FEFF is a password's own.
	    {"\xEF\xBB\xBFx\n", {"x"}},
	    {"\xEF\xBB\xBF\xEF\xBB\xBFx\na\n\xEF\xBB\xBF", {"\xEF\xBB\xBFx", "a", "\xEF\xBB\xBF"}},
	    // UTF-16 with its mark, as Windows PowerShell 5.1 writes a file.
	    {utf16_text(u"caf\u00E9\r\n\r\n\U0001F600 b\r\n"), {"caf\xC3\xA9", "", "\xF0\x9F\x98\x80 b"}},
	    {utf16_text(u"a\nb", true), {"a", "b"}},
	    {utf16_text(u"\uFEFFa\n"), {"\xEF\xBB\xBF" "a"}},
	    {utf16_text(u""), {}},
	    // A password of password_max_bytes of UTF-8 is taken, from UTF-16 too.
	    {std::string(password_max_bytes, 'x'), {std::string(password_max_bytes, 'x')}},
	    {"a\r\n" + std::string(password_max_bytes, 'x') + "\r\n", {"a", std::string(password_max_bytes, 'x')}},
	    {utf16_text(std::u16string(341, u'\u4E2D') + u"a"), {repeated("\xE4\xB8\xAD", 341) + "a"}},
	};
	for (const Case &c : cases) {
		const PasswordBank bank = bank_of(c.text);
		ASSERT_EQ(bank.passwords.size(), c.lines.size()) << c.text;
		for (std::size_t k = 0; k < c.lines.size(); ++k) {
			EXPECT_EQ(bank.passwords[k].utf8, c.lines[k]) << c.text;
			EXPECT_EQ(bank.passwords[k].line, k + 1);
		}
	}
}

TEST(BankRead, RefusesWithTheLineNumberAlone)
{
	struct Case {
		std::string text, error;
	};
	const Case cases[] = {
	    {"good\nsecret\xFF\n", "line 2 is not UTF-8"},
	    {"\xC3", "line 1 is not UTF-8"},
	    {"a\n\xC0\xAF", "line 2 is not UTF-8"},        // overlong "/"
	    {"a\nb\n\xED\xA0\x80", "line 3 is not UTF-8"}, // a surrogate
	    {"\xF4\x90\x80\x80", "line 1 is not UTF-8"},   // above U+10FFFF
	    // UTF-16 that is not: a lone surrogate, an odd byte at the end.
	    {utf16_text(u"a\n\xD800\n"), "line 2 is not UTF-16"},
	    {utf16_text(u"a\nb\n\xDC00", true), "line 3 is not UTF-16"},
	    {utf16_text(u"\xD83D" "a"), "line 1 is not UTF-16"},
	    {utf16_text(u"a\nb") + "c", "line 2 is not UTF-16"},
	    // A zero byte is in no password: UTF-16 without its mark, likely.
	    {utf16_text(u"pw\r\n", false, false), "line 1 holds a zero byte"},
	    {"a\nb" + std::string(1, '\0'), "line 2 holds a zero byte"},
	    // Longer than any application takes, in UTF-8: its bytes count.
	    {"a\n" + std::string(password_max_bytes + 1, 'x'), "line 2 is longer than 1024 bytes"},
	    {"a\n\n" + repeated("\xC3\xA9", password_max_bytes / 2 + 1) + "\n", "line 3 is longer than 1024 bytes"},
	    // 342 characters of 2 bytes in UTF-16 are 1,026 bytes of UTF-8.
	    {utf16_text(std::u16string(342, u'\u4E2D')), "line 1 is longer than 1024 bytes"},
	};
	for (const Case &c : cases) {
		const BankRead r = read_password_bank(c.text);
		EXPECT_FALSE(r.bank);
		EXPECT_EQ(r.error, c.error);
	}
	const std::string big(password_bank_max_bytes + 1, 'a');
	EXPECT_FALSE(read_password_bank(big).bank);
}

TEST(BankRead, EachPasswordInEachEncoding)
{
	const PasswordBank bank = bank_of("caf\xC3\xA9\n\xE2\x82\xAC" "5\n\xF0\x9F\x98\x80\nab\n");
	ASSERT_EQ(bank.passwords.size(), 4u);
	const BankPassword &cafe = bank.passwords[0];
	EXPECT_EQ(cafe.utf16, u"caf\u00E9");
	EXPECT_EQ(cafe.cp437, "caf\x82");
	EXPECT_EQ(cafe.pdf_doc, "caf\xE9");
	EXPECT_EQ(cafe.pdf_saslprep, "caf\xC3\xA9");
	const BankPassword &euro = bank.passwords[1];
	EXPECT_EQ(euro.pdf_doc, "\xA0" "5");
	EXPECT_FALSE(euro.cp437);
	const BankPassword &smiley = bank.passwords[2];
	EXPECT_EQ(smiley.utf16, std::u16string({0xD83D, 0xDE00}));
	EXPECT_FALSE(smiley.pdf_doc);
	EXPECT_FALSE(smiley.cp437);
	EXPECT_EQ(bank.passwords[3].cp437, "ab");
}

TEST(BankRead, SinglePageEncodingTables)
{
	struct Case {
		const char *utf8;
		std::optional<std::string> cp437, pdf_doc;
	};
	const Case cases[] = {
	    {"\xC3\x87", "\x80", "\xC7"},               // U+00C7
	    {"\xC2\xA0", "\xFF", std::nullopt},         // no-break space: PDFDoc has none at A0
	    {"\xE2\x80\xA2", std::nullopt, "\x80"},     // bullet
	    {"\xC5\xBE", std::nullopt, "\x9E"},         // z caron
	    {"\xCB\x9C", std::nullopt, "\x1F"},         // small tilde
	    {"\xE2\x96\xA0", "\xFE", std::nullopt},     // black square
	    {"\xCE\xB1", "\xE0", std::nullopt},         // alpha
	    {"\xC2\xAD", std::nullopt, std::nullopt},   // soft hyphen
	};
	for (const Case &c : cases) {
		EXPECT_EQ(cp437_encoding(c.utf8), c.cp437) << c.utf8;
		EXPECT_EQ(pdf_doc_encoding(c.utf8), c.pdf_doc) << c.utf8;
	}
}

TEST(BankRead, SaslprepMapsSpacesAndDropsWhatMapsToNothing)
{
	struct Case {
		const char *in;
		std::optional<std::string> out;
	};
	const Case cases[] = {
	    {"plain ASCII 123", "plain ASCII 123"},
	    {"a\xC2\xA0" "b", "a b"},               // no-break space
	    {"a\xE3\x80\x80" "b", "a b"},           // ideographic space
	    {"a\xC2\xAD" "b", "ab"},                // soft hyphen
	    {"\xEF\xBB\xBF" "ab", "ab"},            // zero-width no-break space
	    {"a\x07", std::nullopt},                // a control
	    {"a\xEE\x80\x80", std::nullopt},        // private use
	    {"a\xEF\xBF\xBE", std::nullopt},        // a non-character
	};
	for (const Case &c : cases)
		EXPECT_EQ(saslprep_approximation(c.in), c.out) << c.in;
}

} // namespace
