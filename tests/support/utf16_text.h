// UTF-16 text for the tests, as Windows tools write it: Windows PowerShell
// 5.1's `>` and Out-File write UTF-16LE with a byte-order mark.
#ifndef ENCCHECK_UTF16_TEXT_H
#define ENCCHECK_UTF16_TEXT_H

#include <string>

// Returns the bytes of the UTF-16 `text`, little-endian or with `big`
// big-endian, after the byte-order mark of that order unless `mark` is false.
// Example: utf16_text(u"a") gives "\xFF\xFE" "a\0".
inline std::string utf16_text(const std::u16string &text, bool big = false, bool mark = true)
{
	std::string out;
	if (mark)
		out = big ? "\xFE\xFF" : "\xFF\xFE";
	for (const char16_t u : text) {
		const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
		out += big ? std::string{hi, lo} : std::string{lo, hi};
	}
	return out;
}

#endif
