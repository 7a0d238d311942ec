// The RAR reader: a window over the file that moves from header to header,
// and the fields of RAR 4 and RAR 5 headers that tell encryption.
#include "formats/rar/reader.h"

#include "formats/core/stub.h"

#include "text/ascii.h"
#include "text/little_endian.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned char rar4_signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned char rar5_signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// RAR 4 block types and flags.
constexpr unsigned char rar4_main = 0x73;
constexpr unsigned char rar4_file = 0x74;
constexpr unsigned char rar4_end = 0x7B;
constexpr std::uint16_t rar4_long_block = 0x8000;
constexpr std::uint16_t rar4_main_comment = 0x0002;
constexpr std::uint16_t rar4_main_password = 0x0080;
constexpr std::uint16_t rar4_file_password = 0x0004;
constexpr std::uint16_t rar4_file_comment = 0x0008;
constexpr std::uint16_t rar4_file_large = 0x0100;
constexpr std::uint16_t rar4_file_salt = 0x0400;
constexpr std::uint16_t rar4_file_ext_time = 0x1000;
constexpr std::size_t rar4_block_head = 7;
constexpr std::size_t rar4_main_bytes = 13;
constexpr std::size_t rar4_file_bytes = 32;

// RAR 5 header types, flags and the extra record of encryption.
constexpr std::uint64_t rar5_main = 1;
constexpr std::uint64_t rar5_file = 2;
constexpr std::uint64_t rar5_crypt = 4;
constexpr std::uint64_t rar5_end = 5;
constexpr std::uint64_t rar5_has_extra = 0x0001;
constexpr std::uint64_t rar5_has_data = 0x0002;
constexpr std::uint64_t rar5_extra_crypt = 0x01;

std::string damage_text(const std::string &why) { return "damaged RAR archive: " + why; }

// The bytes of the file around the walk's place, refilled by reads of at
// least rar_read_block bytes, at most rar_max_reads of them.
class Window {
public:
	Window(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail)
	    : src_(src), buf_(head, head + n), fail_(fail)
	{
	}

	// Returns the `len` bytes at `at`, or null with the failure set; they
	// stay valid until the next call.
	const unsigned char *at(std::uint64_t at, std::size_t len)
	{
		if (at >= base_ && at - base_ <= buf_.size() && buf_.size() - (at - base_) >= len)
			return buf_.data() + (at - base_);
		if (at > src_.size() || len > src_.size() - at) {
			damage("a header runs past the end of the file");
			return nullptr;
		}
		if (++reads_ > rar_max_reads) {
			if (fail_->ok())
				*fail_ = Status::bound(damage_text("more than " + std::to_string(rar_max_reads) +
								   " reads of its headers; the rest is not checked"));
			return nullptr;
		}
		const auto want = static_cast<std::size_t>(
		    std::min<std::uint64_t>(std::max(len, rar_read_block), src_.size() - at));
		buf_.resize(want);
		const long long got = src_.read(at, buf_.data(), want);
		if (got < 0) {
			*fail_ = Status::refused(read_error(got));
			return nullptr;
		}
		buf_.resize(static_cast<std::size_t>(got));
		base_ = at;
		if (buf_.size() < len) {
			damage("file shrank while being checked");
			return nullptr;
		}
		return buf_.data();
	}

	void damage(const std::string &why)
	{
		if (fail_->ok())
			*fail_ = Status::damaged(damage_text(why));
	}

	std::uint64_t size() const { return src_.size(); }

private:
	ByteSource &src_;
	std::vector<unsigned char> buf_;
	std::uint64_t base_ = 0;
	int reads_ = 0;
	Status *fail_;
};

std::uint32_t crc32_of(const unsigned char *p, std::size_t n) { return lzma_crc32(p, n, 0); }

// Returns how many bytes of the RAR 4 header `b` (of `head_size` bytes and
// `flags`) its CRC covers, from the CRC on; 0 when its fields run past its
// size. RAR 2.x puts a comment inside the main header (flag 0x0002) and a
// file header (0x0008) that the CRC leaves out, as unrar and 7-Zip read
// them: a main header's CRC then covers its fixed fields, a file header's
// those up to the name and the salt and extended time that follow it.
std::size_t rar4_crc_bytes(const unsigned char *b, std::size_t head_size, unsigned char type, std::uint16_t flags)
{
	if (type == rar4_main && (flags & rar4_main_comment) != 0)
		return rar4_main_bytes;
	if (type != rar4_file || (flags & rar4_file_comment) == 0)
		return head_size;
	std::size_t end = rar4_file_bytes + ((flags & rar4_file_large) != 0 ? 8 : 0) + le16(b + 26);
	if ((flags & rar4_file_salt) != 0)
		end += 8;
	if ((flags & rar4_file_ext_time) != 0) {
		if (end + 2 > head_size)
			return 0;
		const std::uint16_t times = le16(b + end);
		end += 2;
		// Modification, creation and access time; unrar reads no archive
		// time, the fourth.
		for (int k = 0; k < 3; ++k) {
			const unsigned mode = (times >> ((3 - k) * 4)) & 0xFu;
			if ((mode & 8) != 0)
				end += (k != 0 ? 4 : 0) + (mode & 3);
		}
	}
	return end <= head_size ? end : 0;
}

// The RAR 4 walk: block after block from the end of the signature.
ArchiveLock walk_rar4(Window &w)
{
	std::uint64_t pos = sizeof rar4_signature;
	for (bool main_seen = false; pos < w.size();) {
		const unsigned char *b = w.at(pos, rar4_block_head);
		if (b == nullptr)
			return ArchiveLock::none;
		const unsigned char type = b[2];
		const std::uint16_t flags = le16(b + 3), head_size = le16(b + 5);
		const std::size_t least = type == rar4_main   ? rar4_main_bytes
					  : type == rar4_file ? rar4_file_bytes
					  : (flags & rar4_long_block) != 0 ? rar4_block_head + 4
									   : rar4_block_head;
		if (head_size < least) {
			w.damage("a header of type " + std::to_string(type) + " is too short");
			return ArchiveLock::none;
		}
		b = w.at(pos, head_size);
		if (b == nullptr)
			return ArchiveLock::none;
		const std::size_t crc_bytes = rar4_crc_bytes(b, head_size, type, flags);
		if (crc_bytes == 0) {
			w.damage("a file header's fields run past its size");
			return ArchiveLock::none;
		}
		if ((type == rar4_main || type == rar4_file) && (crc32_of(b + 2, crc_bytes - 2) & 0xFFFF) != le16(b)) {
			w.damage("a header's CRC does not match");
			return ArchiveLock::none;
		}
		if (type == rar4_main) {
			if ((flags & rar4_main_password) != 0)
				return ArchiveLock::names;
			main_seen = true;
		} else if (!main_seen) {
			w.damage("no main header after the signature");
			return ArchiveLock::none;
		}
		if (type == rar4_file && (flags & rar4_file_password) != 0)
			return ArchiveLock::entries;
		if (type == rar4_end)
			return ArchiveLock::none;
		std::uint64_t data = (flags & rar4_long_block) != 0 ? le32(b + 7) : 0;
		if (type == rar4_file && (flags & rar4_file_large) != 0) {
			if (head_size < rar4_file_bytes + 8) {
				w.damage("a large file's header is too short");
				return ArchiveLock::none;
			}
			data |= std::uint64_t{le32(b + 32)} << 32;
		}
		if (data > w.size() - pos - head_size) {
			w.damage("an entry's data run past the end of the file");
			return ArchiveLock::none;
		}
		pos += head_size + data;
	}
	return ArchiveLock::none;
}

// Reads a RAR 5 vint (7 bits a byte, the low first, the high bit saying
// another follows) from `p` within `end`; returns false past it or past 10
// bytes.
bool vint(const unsigned char *&p, const unsigned char *end, std::uint64_t *v)
{
	*v = 0;
	for (int shift = 0; p < end && shift < 70; shift += 7) {
		const unsigned char b = *p++;
		*v |= std::uint64_t{b & 0x7Fu} << shift;
		if ((b & 0x80) == 0)
			return true;
	}
	return false;
}

// Whether the extra area `p` to `end` of a RAR 5 file header holds an
// encryption record, whose fields after its type then start at `*body`
// and end at `*body_end`; `*bad` is set when its records do not parse.
bool rar5_extra_encrypted(const unsigned char *p, const unsigned char *end, bool *bad,
			  const unsigned char **body, const unsigned char **body_end)
{
	while (p < end) {
		std::uint64_t size = 0, type = 0;
		if (!vint(p, end, &size) || size == 0 || size > static_cast<std::uint64_t>(end - p)) {
			*bad = true;
			return false;
		}
		const unsigned char *next = p + size;
		if (!vint(p, next, &type)) {
			*bad = true;
			return false;
		}
		if (type == rar5_extra_crypt) {
			*body = p;
			*body_end = next;
			return true;
		}
		p = next;
	}
	return false;
}

// Reads RAR 5's encryption fields from `p` to `end` into `*enc`: version,
// flags, KDF count, salt, an IV when `iv` (a file's record), then the check
// value and its checksum when the flags say; false when they do not fit.
bool rar5_crypt_fields(const unsigned char *p, const unsigned char *end, bool iv, Rar5Encryption *enc)
{
	std::uint64_t flags = 0;
	if (!vint(p, end, &enc->version) || !vint(p, end, &flags))
		return false;
	enc->has_check = (flags & 0x0001) != 0;
	const std::size_t need = 1 + 16 + (iv ? 16 : 0) + (enc->has_check ? 12 : 0);
	if (static_cast<std::size_t>(end - p) < need)
		return false;
	enc->kdf_count = *p++;
	std::memcpy(enc->salt, p, 16);
	p += 16 + (iv ? 16 : 0);
	if (enc->has_check) {
		std::memcpy(enc->check, p, 8);
		std::memcpy(enc->check_sum, p + 8, 4);
	}
	return true;
}

// The RAR 5 walk: header after header from the end of the signature;
// `enc`, when given, gets the fields of the encryption it finds.
ArchiveLock walk_rar5(Window &w, Rar5Encryption *enc = nullptr)
{
	std::uint64_t pos = sizeof rar5_signature;
	for (bool first = true; pos < w.size(); first = false) {
		// The CRC, and a header size of at most 3 bytes (2 MiB).
		const std::size_t peek = static_cast<std::size_t>(std::min<std::uint64_t>(7, w.size() - pos));
		const unsigned char *b = w.at(pos, peek);
		if (b == nullptr)
			return ArchiveLock::none;
		const unsigned char *p = b + std::min<std::size_t>(4, peek);
		std::uint64_t size = 0;
		if (peek < 5 || !vint(p, b + peek, &size) || size == 0 || size > rar5_max_header) {
			w.damage("a header's size is missing or over 2 MiB");
			return ArchiveLock::none;
		}
		const std::size_t size_bytes = static_cast<std::size_t>(p - (b + 4));
		const std::size_t total = 4 + size_bytes + static_cast<std::size_t>(size);
		b = w.at(pos, total);
		if (b == nullptr)
			return ArchiveLock::none;
		if (crc32_of(b + 4, total - 4) != le32(b)) {
			w.damage("a header's CRC does not match");
			return ArchiveLock::none;
		}
		const unsigned char *end = b + total;
		p = b + 4 + size_bytes;
		std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
		if (!vint(p, end, &type) || !vint(p, end, &flags) ||
		    ((flags & rar5_has_extra) != 0 && !vint(p, end, &extra)) ||
		    ((flags & rar5_has_data) != 0 && !vint(p, end, &data)) ||
		    extra > static_cast<std::uint64_t>(end - p)) {
			w.damage("a header's fields run past its size");
			return ArchiveLock::none;
		}
		if (type == rar5_crypt) {
			if (first && enc != nullptr && !rar5_crypt_fields(p, end, false, enc)) {
				w.damage("its archive encryption header is too short");
				return ArchiveLock::none;
			}
			if (first)
				return ArchiveLock::names;
			w.damage("an archive encryption header after the first header");
			return ArchiveLock::none;
		}
		if (first && type != rar5_main) {
			w.damage("no main header after the signature");
			return ArchiveLock::none;
		}
		if (type == rar5_file) {
			bool bad = false;
			const unsigned char *body = nullptr, *body_end = nullptr;
			if (rar5_extra_encrypted(end - extra, end, &bad, &body, &body_end)) {
				if (enc != nullptr && !rar5_crypt_fields(body, body_end, true, enc)) {
					w.damage("a file encryption record is too short");
					return ArchiveLock::none;
				}
				return ArchiveLock::entries;
			}
			if (bad) {
				w.damage("a file header's extra area does not parse");
				return ArchiveLock::none;
			}
		}
		if (type == rar5_end)
			return ArchiveLock::none;
		if (data > w.size() - pos - total) {
			w.damage("an entry's data run past the end of the file");
			return ArchiveLock::none;
		}
		pos += total + data;
	}
	// RAR 5 ends every archive and every volume with an end header.
	w.damage("no end of archive header");
	return ArchiveLock::none;
}

// Whether the RAR 4 archive whose signature is at `p`, with `len` bytes
// from there, has a main header after it whose CRC is right.
bool rar4_main_checks(const unsigned char *p, std::size_t len)
{
	const std::size_t at = sizeof rar4_signature;
	if (len < at + rar4_main_bytes || p[at + 2] != rar4_main)
		return false;
	const unsigned char *b = p + at;
	const std::uint16_t flags = le16(b + 3), head_size = le16(b + 5);
	if (head_size < rar4_main_bytes)
		return false;
	const std::size_t crc_bytes = rar4_crc_bytes(b, head_size, rar4_main, flags);
	return crc_bytes <= len - at && (crc32_of(b + 2, crc_bytes - 2) & 0xFFFF) == le16(b);
}

// Whether the RAR 5 archive whose signature is at `p`, with `len` bytes
// from there, has a main or archive encryption header after it whose CRC is
// right.
bool rar5_first_checks(const unsigned char *p, std::size_t len)
{
	const std::size_t at = sizeof rar5_signature;
	if (len < at + 5)
		return false;
	const unsigned char *b = p + at, *end = p + len;
	const unsigned char *q = b + 4;
	std::uint64_t size = 0, type = 0;
	if (!vint(q, std::min(end, b + 7), &size) || size == 0 || size > static_cast<std::uint64_t>(end - q))
		return false;
	const unsigned char *header_end = q + size;
	const std::size_t total = static_cast<std::size_t>(header_end - b);
	return crc32_of(b + 4, total - 4) == le32(b) && vint(q, header_end, &type) &&
	       (type == rar5_main || type == rar5_crypt);
}

} // namespace

std::uint64_t rar_sfx_offset(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail,
			     std::vector<unsigned char> *from_there)
{
	std::vector<unsigned char> buf;
	if (!read_stub_window(src, head, n, &buf, fail))
		return 0;
	const std::string_view text(reinterpret_cast<const char *>(buf.data()), buf.size());
	const std::size_t last = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), stub_search));
	for (std::size_t at = text.find("Rar!\x1a\x07", 1); at != std::string_view::npos && at < last;
	     at = text.find("Rar!\x1a\x07", at + 1)) {
		const unsigned char *p = buf.data() + at;
		const std::size_t left = buf.size() - at;
		const int format = rar_format(p, left);
		if ((format == 4 && rar4_main_checks(p, left)) || (format == 5 && rar5_first_checks(p, left))) {
			if (from_there != nullptr)
				from_there->assign(p, p + left);
			return at;
		}
	}
	return 0;
}

int rar_format(const unsigned char *head, std::size_t n)
{
	if (n >= sizeof rar5_signature && std::memcmp(head, rar5_signature, sizeof rar5_signature) == 0)
		return 5;
	if (n >= sizeof rar4_signature && std::memcmp(head, rar4_signature, sizeof rar4_signature) == 0)
		return 4;
	return 0;
}

ArchiveLock read_rar(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail)
{
	Window w(src, head, std::min<std::uint64_t>(n, src.size()), fail);
	switch (rar_format(head, n)) {
	case 4:
		return walk_rar4(w);
	case 5:
		return walk_rar5(w);
	default:
		w.damage("no signature");
		return ArchiveLock::none;
	}
}

ArchiveLock read_rar5_encryption(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail,
				 Rar5Encryption *enc)
{
	if (rar_format(head, n) != 5)
		return read_rar(src, head, n, fail);
	Window w(src, head, std::min<std::uint64_t>(n, src.size()), fail);
	return walk_rar5(w, enc);
}

bool is_rar_old_volume_name(std::string_view name)
{
	if (name.size() < 4)
		return false;
	const std::string_view ext = name.substr(name.size() - 4);
	const char kind = ascii_lower(ext[1]);
	return ext[0] == '.' && (kind == 'r' || kind == 's') && ext[2] >= '0' && ext[2] <= '9' && ext[3] >= '0' &&
	       ext[3] <= '9';
}
