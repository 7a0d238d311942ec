// UTF-8 decoded by hand, one character at a time, for text that must be
// shown as a terminal draws it.
#ifndef ENCCHECK_TEXT_UTF8_H
#define ENCCHECK_TEXT_UTF8_H

#include <cstddef>
#include <string_view>

// Decodes the UTF-8 character at the start of `s` into `c` and returns its
// length in bytes, or 0 when `s` is empty or does not start with a valid
// one (an overlong form, a surrogate or a cut sequence is not).
// Example: decode_utf8("\xC3\xA9t", c) gives 2 with c == U+00E9.
inline std::size_t decode_utf8(std::string_view s, char32_t &c)
{
	if (s.empty())
		return 0;
	const auto b = static_cast<unsigned char>(s[0]);
	std::size_t n;
	char32_t min;
	if (b < 0x80) {
		c = b;
		return 1;
	} else if (b >= 0xC2 && b <= 0xDF) {
		n = 2, c = b & 0x1Fu, min = 0x80;
	} else if (b >= 0xE0 && b <= 0xEF) {
		n = 3, c = b & 0x0Fu, min = 0x800;
	} else if (b >= 0xF0 && b <= 0xF4) {
		n = 4, c = b & 0x07u, min = 0x10000;
	} else {
		return 0;
	}
	if (s.size() < n)
		return 0;
	for (std::size_t k = 1; k < n; ++k) {
		const auto t = static_cast<unsigned char>(s[k]);
		if ((t & 0xC0) != 0x80)
			return 0;
		c = (c << 6) | (t & 0x3Fu);
	}
	if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
		return 0;
	return n;
}

// Whether the code point `c` is a control character (C0, DEL or C1), which
// a terminal acts on rather than draws.
constexpr bool is_control(char32_t c)
{
	return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

#endif
