// The columns that text takes on a terminal: UTF-8 decoded by hand, widths
// from the Unicode ranges that terminals draw wide or not at all.
#include "text/columns.h"

#include "text/utf8.h"

#include <cstdint>

namespace {

struct Range {
	char32_t first, last;
};

// Combining and zero-width characters: drawn on the one before.
constexpr Range zero_width[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}};

// East Asian wide and full-width characters, and the emoji drawn wide.
constexpr Range wide[] = {
    {0x1100, 0x115F},	{0x2E80, 0x303E},   {0x3041, 0x33FF},	{0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},	{0xA000, 0xA4CF},   {0xAC00, 0xD7A3},	{0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},	{0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},	{0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};

template <std::size_t N> bool in(const Range (&ranges)[N], char32_t c)
{
	for (const Range &r : ranges)
		if (c >= r.first && c <= r.last)
			return true;
	return false;
}

// The columns that the code point `c` takes.
std::size_t width_of(char32_t c)
{
	if (in(zero_width, c))
		return 0;
	return in(wide, c) ? 2 : 1;
}

} // namespace

std::string fit_columns(std::string_view text, std::size_t columns)
{
	std::string out;
	std::size_t used = 0;
	while (!text.empty()) {
		char32_t c = 0;
		std::size_t n = decode_utf8(text, c);
		const bool shown = n > 0 && !is_control(c);
		if (n == 0)
			n = 1;
		const std::size_t w = shown ? width_of(c) : 1;
		if (used + w > columns)
			break;
		if (shown)
			out.append(text.substr(0, n));
		else
			out.push_back('?');
		used += w;
		text.remove_prefix(n);
	}
	return out;
}
