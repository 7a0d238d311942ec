// 7z archives built byte by byte from the 7z format's document (7zFormat.txt
// of the LZMA SDK), for the tests and fuzz targets: one folder per entry,
// stored (the Copy coder) or marked with 7-Zip's AES coder, whose data here
// stand for ciphertext; the end header plain, or encoded with LZMA or LZMA2
// by liblzma's raw encoder, or marked as AES-encrypted.
#ifndef ENCCHECK_SEVENZ_WRITER_H
#define ENCCHECK_SEVENZ_WRITER_H

#include "little_endian_writer.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct SevenEntry {
	std::string name; // ASCII
	std::string data;
	bool encrypted = false;
};

struct SevenLayout {
	enum class Header { plain, lzma, lzma2, aes };
	Header header = Header::lzma;
	// When the header is LZMA or LZMA2: the dictionary size the coder's
	// properties state, and the unpacked size the folder claims (0: the
	// real one).
	std::uint32_t dictionary = 1 << 16;
	std::uint64_t claimed_unpacked = 0;
	// Encoded headers wrapped around the header once more, each stored.
	int extra_nesting = 0;
	// Entries without data written as 7-Zip writes empty files: empty
	// streams that are empty files, with no folder.
	bool empty_files = false;
	// The size the first packed stream states (0: its real one).
	std::uint64_t claimed_packed = 0;
};

inline std::uint32_t seven_crc32(const std::string &s)
{
	return lzma_crc32(reinterpret_cast<const std::uint8_t *>(s.data()), s.size(), 0);
}

// Appends `v` as a 7z NUMBER: a first byte whose high bits count the bytes
// that follow, lowest first.
inline void append_seven_number(std::string &s, std::uint64_t v)
{
	int extra = 0;
	while (extra < 8 && v >= (std::uint64_t{1} << (7 * (extra + 1))))
		++extra;
	if (extra == 8) {
		s += '\xFF';
		append_le(s, v, 8);
		return;
	}
	const std::uint64_t high = v >> (8 * extra);
	const auto mask = static_cast<unsigned>(0xFF00u >> extra) & 0xFFu;
	s += static_cast<char>(mask | static_cast<unsigned>(high));
	append_le(s, v, extra);
}

// A folder of one coder: `id` (its bytes), with `props`.
inline std::string seven_folder(const std::string &id, const std::string &props)
{
	std::string f;
	append_seven_number(f, 1);
	f += static_cast<char>(id.size() | (props.empty() ? 0 : 0x20));
	f += id;
	if (!props.empty()) {
		append_seven_number(f, props.size());
		f += props;
	}
	return f;
}

const std::string seven_copy_id("\x00", 1);
const std::string seven_aes_id("\x06\xF1\x07\x01", 4);
const std::string seven_lzma_id("\x03\x01\x01", 3);
const std::string seven_lzma2_id("\x21", 1);
// AES properties as 7-Zip writes them: cycles power 19, a salt, an IV.
inline std::string seven_aes_props() { return std::string("\xD3\x0F", 2) + std::string(16, '\x5A'); }

// A StreamsInfo of packed streams of `sizes` from `pack_pos`, each
// unpacked by its folder in `folders` to `unpacked`, whose CRC-32 are
// `crcs` when given.
inline std::string seven_streams(std::uint64_t pack_pos, const std::vector<std::uint64_t> &sizes,
				 const std::vector<std::string> &folders, const std::vector<std::uint64_t> &unpacked,
				 const std::vector<std::uint32_t> &crcs = {})
{
	std::string s = "\x06";
	append_seven_number(s, pack_pos);
	append_seven_number(s, sizes.size());
	s += '\x09';
	for (auto v : sizes)
		append_seven_number(s, v);
	s += '\x00';
	s += "\x07\x0B";
	append_seven_number(s, folders.size());
	s += '\x00';
	for (const auto &f : folders)
		s += f;
	s += '\x0C';
	for (auto v : unpacked)
		append_seven_number(s, v);
	if (!crcs.empty()) {
		s += "\x0A\x01";
		for (auto v : crcs)
			append_le32(s, v);
	}
	s += '\x00';
	s += '\x00';
	return s;
}

// Encodes `in` raw with LZMA or LZMA2 of dictionary `dict`; `*props` gets the
// coder's properties.
inline std::string seven_lzma_encode(const std::string &in, bool lzma2, std::uint32_t dict, std::string *props)
{
	lzma_options_lzma opt;
	lzma_lzma_preset(&opt, 6);
	// liblzma encodes with at most 1.5 GiB: a larger dictionary is only
	// stated in the properties.
	opt.dict_size = std::min<std::uint32_t>(dict, 1 << 20);
	lzma_filter filters[2] = {{lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &opt},
				  {LZMA_VLI_UNKNOWN, nullptr}};
	std::uint32_t props_size = 0;
	lzma_properties_size(&props_size, filters);
	props->assign(props_size, '\0');
	lzma_properties_encode(filters, reinterpret_cast<std::uint8_t *>(props->data()));
	if (dict > opt.dict_size) {
		if (!lzma2) {
			write_le32(*props, 1, dict);
		} else {
			// LZMA2's byte b stands for (2 | b & 1) << (b / 2 + 11), 40 for 4 GiB - 1.
			unsigned b = 0;
			while (b < 40 && (std::uint64_t{2u | (b & 1u)} << (b / 2 + 11)) < dict)
				++b;
			(*props)[0] = static_cast<char>(b);
		}
	}
	std::string out(in.size() + in.size() / 2 + 1024, '\0');
	lzma_stream s = LZMA_STREAM_INIT;
	if (lzma_raw_encoder(&s, filters) != LZMA_OK)
		throw std::runtime_error("lzma_raw_encoder");
	s.next_in = reinterpret_cast<const std::uint8_t *>(in.data());
	s.avail_in = in.size();
	s.next_out = reinterpret_cast<std::uint8_t *>(out.data());
	s.avail_out = out.size();
	while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
	}
	out.resize(out.size() - s.avail_out);
	lzma_end(&s);
	return out;
}

// A 7z archive of the packed streams `packed` and the plain end header
// `header` (from its k_header byte), the header encoded as `layout` says.
inline std::string seven_with_header(std::string packed, std::string header, const SevenLayout &layout = {});

// Appends a files property of `type` whose bits are `bits`, high bit first.
inline void append_seven_bits(std::string &h, char type, const std::vector<bool> &bits)
{
	std::string v((bits.size() + 7) / 8, '\0');
	for (std::size_t k = 0; k < bits.size(); ++k)
		if (bits[k])
			v[k / 8] = static_cast<char>(v[k / 8] | (0x80 >> (k % 8)));
	h += type;
	append_seven_number(h, v.size());
	h += v;
}

// A 7z archive of `entries`.
inline std::string seven_archive(const std::vector<SevenEntry> &entries, const SevenLayout &layout = {})
{
	std::string packed;
	std::vector<std::uint64_t> sizes;
	std::vector<std::string> folders;
	std::vector<bool> empty;
	for (const auto &e : entries) {
		empty.push_back(layout.empty_files && e.data.empty());
		if (empty.back())
			continue;
		packed += e.data;
		sizes.push_back(e.data.size());
		folders.push_back(e.encrypted ? seven_folder(seven_aes_id, seven_aes_props())
					      : seven_folder(seven_copy_id, ""));
	}
	std::vector<std::uint64_t> stated = sizes;
	if (!stated.empty() && layout.claimed_packed != 0)
		stated[0] = layout.claimed_packed;
	std::string header = "\x01";
	if (!folders.empty())
		header += "\x04" + seven_streams(0, stated, folders, sizes);
	header += "\x05";
	append_seven_number(header, entries.size());
	if (folders.size() < entries.size()) {
		append_seven_bits(header, '\x0E', empty);
		append_seven_bits(header, '\x0F', std::vector<bool>(entries.size() - folders.size(), true));
	}
	std::string names = std::string(1, '\0');
	for (const auto &e : entries) {
		for (char c : e.name)
			names += std::string{c, '\0'};
		names += std::string(2, '\0');
	}
	header += '\x11';
	append_seven_number(header, names.size());
	header += names;
	header += std::string(2, '\0');
	return seven_with_header(std::move(packed), std::move(header), layout);
}

inline std::string seven_with_header(std::string packed, std::string header, const SevenLayout &layout)
{
	using Header = SevenLayout::Header;
	for (int level = 0; layout.header != Header::plain && level <= layout.extra_nesting; ++level) {
		std::string props, body;
		std::string id;
		if (level > 0 || layout.header == Header::aes) {
			// Stored, or standing for ciphertext when marked as AES.
			body = header;
			id = level == 0 ? seven_aes_id : seven_copy_id;
			props = level == 0 ? seven_aes_props() : "";
		} else {
			const bool lzma2 = layout.header == Header::lzma2;
			body = seven_lzma_encode(header, lzma2, layout.dictionary, &props);
			id = lzma2 ? seven_lzma2_id : seven_lzma_id;
		}
		const std::uint64_t unpacked =
		    level == 0 && layout.claimed_unpacked != 0 ? layout.claimed_unpacked : header.size();
		std::string encoded = "\x17" + seven_streams(packed.size(), {body.size()},
							     {seven_folder(id, props)}, {unpacked},
							     {seven_crc32(header)});
		packed += body;
		header = encoded;
	}

	std::string start;
	append_le64(start, packed.size());
	append_le64(start, header.size());
	append_le32(start, seven_crc32(header));
	std::string a("7z\xBC\xAF\x27\x1C\x00\x04", 8);
	append_le32(a, seven_crc32(start));
	return a + start + packed + header;
}

#endif
