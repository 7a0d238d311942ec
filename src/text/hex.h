// Bytes as lowercase hexadecimal digits, two a byte, high half first.
#ifndef ENCCHECK_TEXT_HEX_H
#define ENCCHECK_TEXT_HEX_H

#include <optional>
#include <string>
#include <string_view>

// Writes the digits of `bytes` to `out`, which has room for
// 2 * bytes.size() chars, and returns the end of what it wrote. No
// allocation, for a caller that writes a long name through a small buffer.
// Example: write_hex("a\xff", buf) fills buf with "61ff" and gives buf + 4.
inline char *write_hex(std::string_view bytes, char *out)
{
	static constexpr char digits[] = "0123456789abcdef";
	for (const char ch : bytes) {
		const auto c = static_cast<unsigned char>(ch);
		*out++ = digits[c >> 4];
		*out++ = digits[c & 0xF];
	}
	return out;
}

// Returns the digits of `bytes`.
// Example: hex_of("ab") gives "6162".
inline std::string hex_of(std::string_view bytes)
{
	std::string h(2 * bytes.size(), '\0');
	write_hex(bytes, h.data());
	return h;
}

// Returns the bytes that the digits `hex` spell, two a byte, in either
// case; nothing when `hex` has an odd length or a character that is no
// hexadecimal digit.
// Example: bytes_of_hex("61FF") gives "a\xff"; "6" and "6g" give nothing.
inline std::optional<std::string> bytes_of_hex(std::string_view hex)
{
	const auto value = [](char c) {
		return c >= '0' && c <= '9'   ? c - '0'
		       : c >= 'a' && c <= 'f' ? c - 'a' + 10
		       : c >= 'A' && c <= 'F' ? c - 'A' + 10
					      : -1;
	};
	if (hex.size() % 2 != 0)
		return std::nullopt;
	std::string bytes(hex.size() / 2, '\0');
	for (std::size_t i = 0; i < bytes.size(); ++i) {
		const int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
		if (hi < 0 || lo < 0)
			return std::nullopt;
		bytes[i] = static_cast<char>(hi << 4 | lo);
	}
	return bytes;
}

#endif
