// RAR archives built byte by byte from RARLAB's documents of the RAR 4
// (technote.txt) and RAR 5 archive formats, for the tests and fuzz targets:
// stored entries, entries with the password flag or encryption record, RAR
// 2.x's comments in the main and file headers, and archives whose headers
// are encrypted, in which the bytes after the first
// header stand for ciphertext. No tool here writes RAR; `7z l -slt` reads
// what these give.
#ifndef ENCCHECK_RAR_WRITER_H
#define ENCCHECK_RAR_WRITER_H

#include "little_endian_writer.h"

#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RarEntry {
	std::string name;
	std::string data;
	bool encrypted = false;
	// RAR 2.x: a comment inside the file header (flag 0x0008), after the
	// name (and salt), which the header's CRC leaves out.
	std::string comment = {};
};

struct RarLayout {
	// Headers encrypted (rar -hp): the main header says so, or for RAR 5
	// the archive encryption header comes first.
	bool encrypted_headers = false;
	// The main header's volume flags: a volume, and the first of its set.
	bool volume = false;
	bool first_volume = true;
	// The end of archive header last.
	bool end = true;
	// RAR 5: the 12 bytes of the password check value and its checksum of
	// the encryption header or records, pseudo-random when empty.
	std::string rar5_check;
	// RAR 4 with encrypted headers: when given, the headers after the main
	// one really encrypted, as `rar a -hp` does: each the salt
	// rar_noise(8, 11), then the header padded to 16 bytes and passed
	// through this (AES-128-CBC under the password's key and IV).
	std::function<std::string(const std::string &)> encrypt_header;
	// RAR 4: when given, an archive comment inside the main header (flag
	// 0x0002), as RAR 2.x writes it; the main header's CRC leaves it out.
	std::string main_comment = {};
};

// Bytes that stand for ciphertext: a fixed pseudo-random run of `n`.
inline std::string rar_noise(std::size_t n, std::uint32_t seed = 7)
{
	std::string s(n, '\0');
	for (char &c : s) {
		seed = seed * 1103515245 + 12345;
		c = static_cast<char>(seed >> 24);
	}
	return s;
}

inline std::uint32_t rar_crc32(const std::string &s)
{
	return lzma_crc32(reinterpret_cast<const std::uint8_t *>(s.data()), s.size(), 0);
}

// A RAR 4 block: its CRC (the low 16 bits of the CRC-32 of the rest of the
// header, or of its type, flags, size and first `crc_fields` bytes of
// `fields`), type, flags, size, then `fields`.
inline std::string rar4_block(unsigned type, unsigned flags, const std::string &fields,
			      std::size_t crc_fields = std::string::npos)
{
	std::string h;
	h += static_cast<char>(type);
	append_le16(h, flags);
	append_le16(h, 7 + fields.size());
	h += fields;
	return le16_bytes(rar_crc32(h.substr(0, 5 + std::min(crc_fields, fields.size()))) & 0xFFFF) + h;
}

// A RAR 2.x comment block (type 0x75) of `text`, stored: the comment's
// size, the version to unpack it, its method and its CRC, whose header CRC
// covers those fields and not the text.
inline std::string rar4_comment(const std::string &text)
{
	std::string f;
	append_le16(f, text.size());
	f += '\x14'; // UNP_VER 2.0
	f += '\x30'; // METHOD: store
	append_le16(f, rar_crc32(text) & 0xFFFF);
	return rar4_block(0x75, 0, f + text, f.size());
}

// A RAR 4 file header for `e` and its data: stored (method 0x30), or with
// the password flag and a salt, its data padded to AES's 16-byte blocks.
inline std::string rar4_file(const RarEntry &e)
{
	const std::string data = e.encrypted ? rar_noise((e.data.size() + 15) / 16 * 16 + 16) : e.data;
	std::string f;
	append_le32(f, data.size());	   // PACK_SIZE
	append_le32(f, e.data.size());	   // UNP_SIZE
	f += '\x02';			   // HOST_OS: Windows
	append_le32(f, rar_crc32(e.data)); // FILE_CRC
	append_le32(f, 0x5A8E4C21);	   // FTIME, a DOS date and time in 2025
	f += '\x1D';			   // UNP_VER 2.9
	f += '\x30';			   // METHOD: store
	append_le16(f, e.name.size());
	append_le32(f, 0x20); // ATTR: archive
	f += e.name;
	if (e.encrypted)
		f += rar_noise(8, 3); // SALT
	const std::size_t crc_fields = f.size();
	if (!e.comment.empty())
		f += rar4_comment(e.comment);
	const unsigned flags = 0x8000 | (e.encrypted ? 0x0004 | 0x0400 : 0) | (e.comment.empty() ? 0 : 0x0008);
	return rar4_block(0x74, flags, f, crc_fields) + data;
}

// A RAR 1.5 to 4.x archive of `entries`.
inline std::string rar4_archive(const std::vector<RarEntry> &entries, const RarLayout &layout = {})
{
	std::string a("Rar!\x1a\x07\x00", 7);
	unsigned main_flags = layout.encrypted_headers ? 0x0080 : 0;
	if (layout.volume)
		main_flags |= 0x0001 | 0x0010 | (layout.first_volume ? 0x0100 : 0);
	if (layout.main_comment.empty())
		a += rar4_block(0x73, main_flags, std::string(6, '\0'));
	else
		a += rar4_block(0x73, main_flags | 0x0002, std::string(6, '\0') + rar4_comment(layout.main_comment), 6);
	if (layout.encrypted_headers && layout.encrypt_header) {
		const auto sealed = [&](const std::string &header) {
			return rar_noise(8, 11) + layout.encrypt_header(header + std::string((16 - header.size() % 16) % 16, '\0'));
		};
		for (const RarEntry &e : entries) {
			const std::string block = rar4_file(e);
			const std::size_t size = std::size_t{static_cast<unsigned char>(block[5])} |
						 std::size_t{static_cast<unsigned char>(block[6])} << 8;
			a += sealed(block.substr(0, size)) + block.substr(size);
		}
		if (layout.end)
			a += sealed(rar4_block(0x7B, 0x4000, ""));
		return a;
	}
	if (layout.encrypted_headers) {
		// A salt, then the headers in AES blocks.
		a += rar_noise(8, 11) + rar_noise(16 * (3 + 2 * entries.size()), 13);
		return a;
	}
	for (const RarEntry &e : entries)
		a += rar4_file(e);
	if (layout.end)
		a += rar4_block(0x7B, 0x4000, "");
	return a;
}

// Appends `v` as a RAR 5 vint: 7 bits a byte, the lowest first, the high
// bit set on every byte but the last.
inline void append_vint(std::string &s, std::uint64_t v)
{
	do {
		const auto low = static_cast<unsigned char>(v & 0x7F);
		v >>= 7;
		s += static_cast<char>(v != 0 ? low | 0x80 : low);
	} while (v != 0);
}

inline std::string vint_bytes(std::uint64_t v)
{
	std::string s;
	append_vint(s, v);
	return s;
}

// A RAR 5 header of `type` whose fields after the header flags are
// `fields`, with the extra area `extra` and `data_size` bytes of data
// after it: its CRC-32, size, type, flags, the sizes, the fields.
inline std::string rar5_header(std::uint64_t type, std::uint64_t flags, const std::string &fields,
			       const std::string &extra = "", std::uint64_t data_size = 0, bool has_data = false)
{
	std::string body = vint_bytes(type);
	if (!extra.empty())
		flags |= 0x0001;
	if (has_data)
		flags |= 0x0002;
	append_vint(body, flags);
	if (!extra.empty())
		append_vint(body, extra.size());
	if (has_data)
		append_vint(body, data_size);
	body += fields + extra;
	const std::string sized = vint_bytes(body.size()) + body;
	return le32_bytes(rar_crc32(sized)) + sized;
}

// The file encryption record of a RAR 5 extra area: AES-256, a password
// check value (`check`, or pseudo-random), a KDF count of 15, the salt
// rar_noise(16, 5) and an IV.
inline std::string rar5_crypt_record(const std::string &check = "")
{
	std::string r = vint_bytes(0x01); // type: file encryption
	append_vint(r, 0);		  // version: AES-256
	append_vint(r, 0x0001);		  // flags: password check present
	r += '\x0F';			  // KDF count, log2
	r += rar_noise(16, 5) + rar_noise(16, 6) + (check.empty() ? rar_noise(12, 8) : check);
	return vint_bytes(r.size()) + r;
}

// A RAR 5 file header for `e` and its data, stored; encrypted ones with
// the encryption record, their data in AES blocks.
inline std::string rar5_file(const RarEntry &e, const std::string &check = "")
{
	const std::string data = e.encrypted ? rar_noise((e.data.size() + 15) / 16 * 16) : e.data;
	std::string f;
	append_vint(f, 0x0004); // file flags: data CRC-32 present
	append_vint(f, e.data.size());
	append_vint(f, 0x20); // attributes
	append_le32(f, rar_crc32(e.data));
	append_vint(f, 0); // compression: version 0, store
	append_vint(f, 1); // host OS: Unix
	append_vint(f, e.name.size());
	f += e.name;
	return rar5_header(2, 0, f, e.encrypted ? rar5_crypt_record(check) : "", data.size(), true) + data;
}

// A RAR 5 archive of `entries`.
inline std::string rar5_archive(const std::vector<RarEntry> &entries, const RarLayout &layout = {})
{
	std::string a("Rar!\x1a\x07\x01\x00", 8);
	if (layout.encrypted_headers) {
		std::string c;
		append_vint(c, 0);	// version: AES-256
		append_vint(c, 0x0001); // flags: password check present
		c += '\x0F';
		c += rar_noise(16, 21) + (layout.rar5_check.empty() ? rar_noise(12, 22) : layout.rar5_check);
		a += rar5_header(4, 0, c);
		// Each header after it: an IV, then the header in AES blocks.
		a += rar_noise(16 * (4 + 3 * entries.size()), 23);
		return a;
	}
	std::string m;
	std::uint64_t archive_flags = 0;
	if (layout.volume)
		archive_flags = 0x0001 | (layout.first_volume ? 0 : 0x0002);
	append_vint(m, archive_flags);
	if (layout.volume && !layout.first_volume)
		append_vint(m, 1); // volume number, from 0
	a += rar5_header(1, 0, m);
	for (const RarEntry &e : entries)
		a += rar5_file(e, layout.rar5_check);
	if (layout.end)
		a += rar5_header(5, 0, vint_bytes(0));
	return a;
}

#endif
