// Little-endian integers in byte strings, for the tests and fuzz targets
// that build and damage files: appended at the end, written over bytes at an
// offset, made on their own, and read back.
#ifndef ENCCHECK_LITTLE_ENDIAN_WRITER_H
#define ENCCHECK_LITTLE_ENDIAN_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the low `bytes` bytes of `v` to `s`, lowest first.
inline void append_le(std::string &s, std::uint64_t v, int bytes)
{
	for (int k = 0; k < bytes; ++k)
		s += static_cast<char>(v >> (8 * k) & 0xFF);
}

// Appends `v` as 2, 4 or 8 bytes.
// Example: append_le16(s, 0x0809) appends 09 08.
inline void append_le16(std::string &s, std::uint64_t v) { append_le(s, v, 2); }
inline void append_le32(std::string &s, std::uint64_t v) { append_le(s, v, 4); }
inline void append_le64(std::string &s, std::uint64_t v) { append_le(s, v, 8); }

// Writes the low `bytes` bytes of `v` over those of `s` at `at`, which must
// lie within it.
inline void write_le(std::string &s, std::uint64_t at, std::uint64_t v, int bytes)
{
	for (int k = 0; k < bytes; ++k)
		s[static_cast<std::size_t>(at) + static_cast<std::size_t>(k)] =
		    static_cast<char>(v >> (8 * k) & 0xFF);
}

// Writes `v` as 2, 4 or 8 bytes at `at`.
// Example: write_le32(f, 48, 7) makes a compound file's directory start at
// sector 7.
inline void write_le16(std::string &s, std::uint64_t at, std::uint64_t v) { write_le(s, at, v, 2); }
inline void write_le32(std::string &s, std::uint64_t at, std::uint64_t v) { write_le(s, at, v, 4); }
inline void write_le64(std::string &s, std::uint64_t at, std::uint64_t v) { write_le(s, at, v, 8); }

// The 2 or 4 bytes of `v`, lowest first.
// Example: le16_bytes(0x0809) is "\x09\x08".
inline std::string le16_bytes(std::uint64_t v)
{
	std::string s;
	append_le16(s, v);
	return s;
}
inline std::string le32_bytes(std::uint64_t v)
{
	std::string s;
	append_le32(s, v);
	return s;
}

// The 2 or 4 bytes of `s` at `at`, lowest first.
// Example: read_le16("\x09\x08", 0) gives 0x0809.
inline std::uint16_t read_le16(const std::string &s, std::size_t at)
{
	return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
					  static_cast<unsigned char>(s[at + 1]) << 8);
}
inline std::uint32_t read_le32(const std::string &s, std::size_t at)
{
	return read_le16(s, at) | static_cast<std::uint32_t>(read_le16(s, at + 2)) << 16;
}

#endif
