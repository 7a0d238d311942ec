// Bytes that the tests build files from: the encryption marker, compound
// files holding it, and the name that a list line must clean to.
#ifndef ENCCHECK_FIXTURES_H
#define ENCCHECK_FIXTURES_H

#include <cstddef>
#include <string>

// The word Encrypt in UTF-16LE, with `gap` as the byte after each letter.
inline std::string marker(char gap = '\0')
{
	std::string m;
	for (char c : std::string("Encrypt")) {
		m += c;
		m += gap;
	}
	m.pop_back();
	return m;
}

// A compound file of `size` bytes: the signature, then 0x01 bytes, with the
// marker at `offset` unless that is npos.
inline std::string compound_file(std::size_t size, std::size_t offset = std::string::npos)
{
	std::string f = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(size - 8, '\x01');
	if (offset != std::string::npos)
		f.replace(offset, 13, marker());
	return f;
}

// The name that a list line cleans to, stated plainly: its text up to the
// first control byte, spaces at the end dropped, every byte-order mark at
// the start removed.
inline std::string expected_name(const std::string &line)
{
	std::string name;
	for (char c : line) {
		if (static_cast<unsigned char>(c) < 0x20)
			break;
		name += c;
	}
	while (!name.empty() && name.back() == ' ')
		name.pop_back();
	while (name.compare(0, 3, "\xEF\xBB\xBF") == 0)
		name.erase(0, 3);
	return name;
}

// The bytes of `name` in lower-case hexadecimal, two digits each.
inline std::string hex(const std::string &name)
{
	static const char digits[] = "0123456789abcdef";
	std::string h;
	for (char ch : name) {
		const auto c = static_cast<unsigned char>(ch);
		h += digits[c >> 4];
		h += digits[c & 0xF];
	}
	return h;
}

#endif
