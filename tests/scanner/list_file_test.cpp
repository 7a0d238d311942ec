// The reading of list files: line ends, the byte-order marks, UTF-16, empty names,
// -0 lists, long and too long names, at every chunk size, and read errors.
#include "scanner/list_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of a list holding `bytes`, and whether it failed.
Entries read_list(const std::string &bytes, bool null_separated, ListLimits limits = {})
{
	std::FILE *f = std::tmpfile();
	EXPECT_NE(f, nullptr);
	if (f == nullptr)
		return {};
	std::fwrite(bytes.data(), 1, bytes.size(), f);
	std::rewind(f);
	ListFile list(f, null_separated, limits);
	Entries got;
	for (NameEntry e; list.next(e);)
		got.emplace_back(e.path, e.error);
	EXPECT_FALSE(list.failed());
	NameEntry e;
	EXPECT_FALSE(list.next(e)) << "yields again after its end";
	std::fclose(f);
	return got;
}

// The bytes of `text` in UTF-16, little-endian or big-endian.
std::string utf16(const std::u16string &text, bool big = false)
{
	std::string out;
	for (const char16_t u : text) {
		const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
		out += big ? std::string{hi, lo} : std::string{lo, hi};
	}
	return out;
}

const std::string zero_byte = "name holds a zero byte";
const std::string too_long = "name too long";

struct Case {
	const char *what;
	std::string bytes;
	bool null_separated;
	Entries want;
	std::size_t max_name = ListLimits{}.max_name;
};

// Each list splits as stated, whatever the chunks it is read in, so that
// names and byte-order marks across chunk edges are shown too.
TEST(ListFile, Table)
{
	const std::string long_a(100000, 'a');
	const std::string long_b = std::string(99999, 'b') + "\n";
	const std::string huge(ListLimits{}.max_name + 1, 'h');
	const Case cases[] = {
		{"lf", "a.xlsx\nb c.doc\n", false, {{"a.xlsx", ""}, {"b c.doc", ""}}},
		{"crlf", "a.xlsx\r\nb.doc\r\n", false, {{"a.xlsx", ""}, {"b.doc", ""}}},
		{"one cr only", "a\r\r\nb\rc\n", false, {{"a\r", ""}, {"b\rc", ""}}},
		{"bom at start only", "\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b\n", false,
		 {{"a", ""}, {"\xEF\xBB\xBF" "b", ""}}},
		{"bom alone", "\xEF\xBB\xBF", false, {}},
		{"bom then empty line", "\xEF\xBB\xBF\r\nx", false, {{"x", ""}}},
		{"part of a bom", "\xEF\xBB", false, {{"\xEF\xBB", ""}}},
		{"empty lines, spaces kept, no last lf", "\n\n a \n\r\n\nb", false,
		 {{" a ", ""}, {"b", ""}}},
		{"empty", "", false, {}},
		{"zero byte in a line", "a\0b\nc\n"s, false, {{"a\0b"s, zero_byte}, {"c", ""}}},
		{"-0", "a\nb\0c\r\0\0\xEF\xBB\xBF" "d"s, true,
		 {{"a\nb", ""}, {"c\r", ""}, {"\xEF\xBB\xBF" "d", ""}}},
		{"-0 lines are names", "x\n\0\0"s, true, {{"x\n", ""}}},
		{"long names", long_a + "\n" + long_b, false, {{long_a, ""}, {long_b.substr(0, 99999), ""}}},
		{"long -0 names", long_a + '\0' + long_b, true, {{long_a, ""}, {long_b, ""}}},
		{"too long", "123456789\nabc\n12345678\n1234567\r\n12345678\r\n123456789", false,
		 {{"12345678...", too_long},
		  {"abc", ""},
		  {"12345678", ""},
		  {"1234567", ""},
		  {"12345678...", too_long},
		  {"12345678...", too_long}},
		 8},
		{"too long -0", "1234567890\0abc"s, true, {{"1234...", too_long}, {"abc", ""}}, 4},
		{"too long by default", huge + "\nok", false,
		 {{huge.substr(0, 256) + "...", too_long}, {"ok", ""}}},
		{"utf-16le with its mark, as PowerShell 5.1 writes",
		 "\xFF\xFE" + utf16(u"a.xlsx\r\n\u00e9t\u00e9.doc\r\n\r\n\u0395.ppt"), false,
		 {{"a.xlsx", ""}, {"\xC3\xA9t\xC3\xA9.doc", ""}, {"\xCE\x95.ppt", ""}}},
		{"utf-16be with its mark", "\xFE\xFF" + utf16(u"a.xlsx\n\u00e9.doc\n", true), false,
		 {{"a.xlsx", ""}, {"\xC3\xA9.doc", ""}}},
		{"utf-16: a surrogate pair across any chunk edge",
		 "\xFF\xFE" + utf16(u"\U0001F600.doc\n"), false, {{"\xF0\x9F\x98\x80.doc", ""}}},
		{"utf-16: a lone surrogate and an odd last byte are U+FFFD",
		 "\xFF\xFE" + utf16(u"a\xD800.doc\nb") + "x", false,
		 {{"a\xEF\xBF\xBD.doc", ""}, {"b\xEF\xBF\xBD", ""}}},
		{"utf-16: a zero unit is a zero byte", "\xFF\xFE" + utf16(u"a"s + u'\0' + u"b\nc\n"),
		 false, {{"a\0b"s, zero_byte}, {"c", ""}}},
		{"utf-16 mark alone", "\xFF\xFE", false, {}},
		{"utf-16 with its mark, no line end", "\xFF\xFE" + utf16(u"z.doc"), false,
		 {{"z.doc", ""}}},
		{"without the mark, utf-16 is bytes", utf16(u"a\n"), false,
		 {{"a\0"s, zero_byte}, {"\0"s, zero_byte}}},
		{"-0 takes the mark as bytes", "\xFF\xFE" "a\0"s, true, {{"\xFF\xFE" "a", ""}}},
	};
	const std::size_t chunks[] = {1, 2, 3, 5, 4096};
	for (const Case &c : cases)
		for (std::size_t chunk : chunks)
			EXPECT_EQ(read_list(c.bytes, c.null_separated, {c.max_name, chunk}), c.want)
				<< c.what << ", chunks of " << chunk;
}

// A stream that fails to read ends the list with failed() and its errno: on
// Linux a folder opens as a FILE but cannot be read.
TEST(ListFile, ReadError)
{
	TempDir dir;
	std::FILE *f = std::fopen(dir.path().c_str(), "r");
	ASSERT_NE(f, nullptr);
	ListFile list(f, false);
	NameEntry e;
	EXPECT_FALSE(list.next(e));
	EXPECT_TRUE(list.failed());
	EXPECT_EQ(list.error(), EISDIR);
	EXPECT_FALSE(list.next(e));
	std::fclose(f);
}

} // namespace
