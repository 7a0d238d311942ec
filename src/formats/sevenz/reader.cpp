// The 7z reader: the end header parsed as a stream of bytes, straight from
// the file or through liblzma's raw decoder, as far as its folders' coders.
#include "formats/sevenz/reader.h"

#include "formats/core/stub.h"
#include "formats/sevenz/reader_parts.h"

#include "text/ascii.h"
#include "text/little_endian.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned char signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

} // namespace

namespace sevenz {

bool Decoded::start(bool lzma2, const std::string &props)
{
	lzma_filter filters[2] = {};
	filters[0].id = lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
	filters[1].id = LZMA_VLI_UNKNOWN;
	if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t *>(props.data()),
				   props.size()) != LZMA_OK) {
		b_.damage(std::string(use_.owner) + " LZMA properties are invalid");
		return false;
	}
	std::unique_ptr<void, decltype(&std::free)> owned(filters[0].options, &std::free);
	auto *opt = static_cast<lzma_options_lzma *>(filters[0].options);
	// A dictionary larger than the output is never reached: cut to it.
	const std::uint64_t need = std::min<std::uint64_t>(opt->dict_size, std::max<std::uint64_t>(left_, 4096));
	if (need > use_.max_dictionary) {
		b_.damage(std::string(use_.owner) + " LZMA dictionary of " + std::to_string(need >> 20) +
			  " MiB is over the " + std::to_string(use_.max_dictionary >> 20) + " MiB limit");
		return false;
	}
	opt->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(need, LZMA_DICT_SIZE_MIN));
	if (lzma_raw_decoder(&strm_, filters) != LZMA_OK) {
		b_.damage(std::string(use_.owner) + " LZMA decoder could not start");
		return false;
	}
	return true;
}

bool Decoded::next(const unsigned char **data, std::size_t *len)
{
	if (left_ == 0 || !b_.fail->ok())
		return false;
	strm_.next_out = out_.data();
	strm_.avail_out = static_cast<std::size_t>(std::min<std::uint64_t>(left_, out_.size()));
	while (strm_.avail_out > 0) {
		if (strm_.avail_in == 0 && !in_done_) {
			const unsigned char *p = nullptr;
			std::size_t n = 0;
			in_done_ = !in_->next(&p, &n);
			if (!b_.fail->ok())
				return false;
			strm_.next_in = p;
			strm_.avail_in = n;
		}
		const std::size_t before = strm_.avail_out;
		const lzma_ret r = lzma_code(&strm_, in_done_ ? LZMA_FINISH : LZMA_RUN);
		if (r == LZMA_STREAM_END)
			break;
		if (r != LZMA_OK) {
			b_.damage(std::string(use_.data) + " does not decode");
			return false;
		}
		// No input left and no output made: the packed data end early.
		if (in_done_ && strm_.avail_in == 0 && strm_.avail_out == before)
			break;
	}
	const std::size_t made = static_cast<std::size_t>(strm_.next_out - out_.data());
	if (made == 0) {
		b_.damage(std::string(use_.data) + " ends early");
		return false;
	}
	left_ -= made;
	*data = out_.data();
	*len = made;
	return true;
}

bool skip_digests(Cursor &c, std::uint64_t n, std::optional<std::uint32_t> *only)
{
	unsigned char all = 0;
	if (!c.byte(&all))
		return false;
	std::uint64_t defined = n;
	if (all == 0) {
		defined = 0;
		for (std::uint64_t k = 0; k < n; k += 8) {
			unsigned char bits = 0;
			if (!c.byte(&bits))
				return false;
			for (std::uint64_t i = 0; i < 8 && k + i < n; ++i)
				defined += (bits >> (7 - i)) & 1u;
		}
	}
	if (only != nullptr && n == 1 && defined == 1) {
		std::uint32_t v = 0;
		for (int k = 0; k < 4; ++k) {
			unsigned char b = 0;
			if (!c.byte(&b))
				return false;
			v |= std::uint32_t{b} << (8 * k);
		}
		*only = v;
		return true;
	}
	return c.skip(4 * defined);
}

bool read_digests(Budget &b, Cursor &c, std::uint64_t n, std::vector<std::optional<std::uint32_t>> *out,
		  std::uint64_t most)
{
	unsigned char all = 0;
	if (!c.byte(&all))
		return false;
	// The bits of the defined ones, as they come: a byte holds eight.
	std::vector<bool> defined;
	if (all == 0) {
		if (!b.hold(n / 8 + 1))
			return false;
		defined.reserve(static_cast<std::size_t>(n));
		for (std::uint64_t k = 0; k < n; k += 8) {
			unsigned char bits = 0;
			if (!c.byte(&bits))
				return false;
			for (std::uint64_t i = 0; i < 8 && k + i < n; ++i)
				defined.push_back(((bits >> (7 - i)) & 1u) != 0);
		}
	}
	out->clear();
	for (std::uint64_t k = 0; k < n; ++k) {
		if (all == 0 && !defined[static_cast<std::size_t>(k)]) {
			if (k < most && !keep(b, out, std::optional<std::uint32_t>()))
				return false;
			continue;
		}
		std::uint32_t v = 0;
		for (int i = 0; i < 4; ++i) {
			unsigned char x = 0;
			if (!c.byte(&x))
				return false;
			v |= std::uint32_t{x} << (8 * i);
		}
		if (k < most && !keep(b, out, std::optional<std::uint32_t>(v)))
			return false;
	}
	return true;
}

bool read_pack_info(Budget &b, Cursor &c, Streams *s)
{
	std::uint64_t n = 0;
	if (!c.number(&s->pack_pos) || !c.number(&n))
		return false;
	if (n > c.left()) {
		b.damage("it claims " + std::to_string(n) + " packed streams");
		return false;
	}
	s->pack_count = n;
	for (unsigned char id = 0;;) {
		if (!c.byte(&id))
			return false;
		if (id == k_end)
			return true;
		if (id == k_size) {
			// Kept as they come, never sized by the count before.
			s->pack_sizes.clear();
			s->pack_total = 0;
			for (std::uint64_t k = 0; k < n; ++k) {
				std::uint64_t v = 0;
				if (!c.number(&v))
					return false;
				s->pack_total = v > UINT64_MAX - s->pack_total ? UINT64_MAX : s->pack_total + v;
				if (k < s->keep && !keep(b, &s->pack_sizes, v))
					return false;
			}
			s->pack_sized = n;
		} else if (id == k_crc) {
			if (!skip_digests(c, n))
				return false;
		} else {
			b.damage("unknown property in its pack info");
			return false;
		}
	}
}

// Reads a folder into `*f`; `kept` says whether it stays in a listing,
// whose budget then counts what it holds.
bool read_folder(Budget &b, Cursor &c, Folder *f, bool kept)
{
	std::uint64_t coders = 0, in_total = 0;
	if (!c.number(&coders))
		return false;
	if (coders == 0 || coders > max_coders) {
		b.damage("a folder has " + std::to_string(coders) + " coders");
		return false;
	}
	for (std::uint64_t k = 0; k < coders; ++k) {
		unsigned char flags = 0;
		if (!c.byte(&flags))
			return false;
		if ((flags & 0xC0) != 0) {
			b.damage("a coder has reserved flags set");
			return false;
		}
		Coder coder;
		for (unsigned i = 0; i < (flags & 0x0Fu); ++i) {
			unsigned char v = 0;
			if (!c.byte(&v))
				return false;
			coder.method = coder.method << 8 | v;
		}
		std::uint64_t ins = 1, outs = 1;
		if ((flags & 0x10) != 0 && (!c.number(&ins) || !c.number(&outs)))
			return false;
		if (ins > max_coders || outs > max_coders) {
			b.damage("a coder has too many streams");
			return false;
		}
		coder.ins = ins;
		coder.outs = outs;
		in_total += ins;
		f->out_streams += outs;
		if ((flags & 0x20) != 0) {
			std::uint64_t size = 0;
			if (!c.number(&size))
				return false;
			// The LZMA coders' few bytes and AES's (2 and at most 32 of
			// salt and IV) are kept; any longer ones are skipped.
			if (!(size <= max_kept_props ? c.bytes(size, &coder.props) : c.skip(size)))
				return false;
		}
		if (kept && !b.hold(sizeof(Coder) + coder.props.size()))
			return false;
		f->coders.push_back(std::move(coder));
	}
	if (f->out_streams == 0 || in_total < f->out_streams - 1) {
		b.damage("a folder's streams do not bind");
		return false;
	}
	const std::uint64_t pairs = f->out_streams - 1;
	if (kept && !b.hold(2 * pairs * sizeof(std::uint64_t)))
		return false;
	for (std::uint64_t k = 0; k < pairs; ++k) {
		std::uint64_t in = 0, out = 0;
		if (!c.number(&in) || !c.number(&out))
			return false;
		f->bound_ins.push_back(in);
		f->bound_outs.push_back(out);
	}
	f->packed_streams = in_total - pairs;
	if (f->packed_streams > 1)
		for (std::uint64_t k = 0; k < f->packed_streams; ++k) {
			std::uint64_t index = 0;
			if (!c.number(&index))
				return false;
		}
	return true;
}

bool read_unpack_info(Budget &b, Cursor &c, Streams *s)
{
	unsigned char id = 0, external = 0;
	std::uint64_t n = 0;
	if (!c.byte(&id))
		return false;
	if (id != k_folder) {
		b.damage("its unpack info has no folders");
		return false;
	}
	if (!c.number(&n) || !c.byte(&external))
		return false;
	if (n > c.left()) {
		b.damage("it claims " + std::to_string(n) + " folders");
		return false;
	}
	if (external != 0) {
		b.damage("its folders are stored elsewhere");
		return false;
	}
	s->folder_count = n;
	std::uint64_t outs = 0;
	for (std::uint64_t k = 0; k < n; ++k) {
		// A folder not kept is read, counted and dropped.
		Folder f;
		if (!read_folder(b, c, &f, k < s->keep))
			return false;
		s->any_aes = s->any_aes || f.has_aes();
		outs += f.out_streams;
		s->folder_packed += f.packed_streams;
		if (k < s->keep && !keep(b, &s->folders, std::move(f)))
			return false;
	}
	s->out_count = outs;
	if (!c.byte(&id))
		return false;
	if (id != k_unpack_size) {
		b.damage("its folders have no unpacked sizes");
		return false;
	}
	for (std::uint64_t k = 0; k < outs; ++k) {
		std::uint64_t v = 0;
		if (!c.number(&v))
			return false;
		if (k < s->keep && !keep(b, &s->unpack_sizes, v))
			return false;
	}
	for (;;) {
		if (!c.byte(&id))
			return false;
		if (id == k_end) {
			if (n == 1 && s->folder_crcs.size() == 1)
				s->unpacked_crc = s->folder_crcs[0];
			return true;
		}
		// Each folder's CRC is kept with the folders; without them, the
		// one folder's alone.
		const bool read = id == k_crc && (s->keep >= n ? read_digests(b, c, n, &s->folder_crcs)
							       : skip_digests(c, n, &s->unpacked_crc));
		if (!read) {
			if (b.fail->ok())
				b.damage("unknown property in its unpack info");
			return false;
		}
	}
}

bool read_streams(Budget &b, Cursor &c, Streams *s)
{
	for (unsigned char id = 0;;) {
		if (!c.byte(&id))
			return false;
		if (id == k_end || id == k_substreams)
			return true;
		if (id == k_pack_info) {
			if (!read_pack_info(b, c, s))
				return false;
		} else if (id == k_unpack_info) {
			return read_unpack_info(b, c, s);
		} else {
			b.damage("unknown property in its streams info");
			return false;
		}
	}
}

bool packed_within(Budget &b, const Streams &s)
{
	const std::uint64_t room = b.src.size() - sevenz_signature_header_bytes;
	if (s.pack_pos > room || s.pack_total > room - s.pack_pos || s.folder_packed > s.pack_sized) {
		b.damage("its packed streams lie past the end of the file");
		return false;
	}
	return true;
}

// Skips the archive properties: type and size pairs up to a zero type.
bool skip_archive_properties(Cursor &c)
{
	for (std::uint64_t type = 0;;) {
		if (!c.number(&type))
			return false;
		if (type == 0)
			return true;
		std::uint64_t size = 0;
		if (!c.number(&size) || !c.skip(size))
			return false;
	}
}

// What a plain header (after its k_header byte) says: entries when a folder
// of its streams has the AES coder.
std::unique_ptr<Chunks> end_header(Budget &b, std::uint64_t *size_out, std::uint32_t *crc)
{
	const unsigned char *head = b.head;
	if (b.head_len < sevenz_signature_header_bytes) {
		b.damage("signature header cut short");
		return nullptr;
	}
	if (head[6] != 0) {
		b.damage("unknown version " + std::to_string(head[6]) + "." + std::to_string(head[7]));
		return nullptr;
	}
	if (lzma_crc32(head + 12, 20, 0) != le32(head + 8)) {
		b.damage("signature header's CRC does not match");
		return nullptr;
	}
	const std::uint64_t offset = le64(head + 12), size = le64(head + 20);
	const std::uint64_t room = b.src.size() - sevenz_signature_header_bytes;
	if (size == 0)
		return nullptr;
	if (offset > room || size > room - offset) {
		b.damage("its end header lies past the end of the file");
		return nullptr;
	}
	if (size > sevenz_max_header) {
		b.damage("its end header of " + std::to_string(size) + " bytes is over the " +
			 std::to_string(sevenz_max_header >> 20) + " MiB limit");
		return nullptr;
	}
	*size_out = size;
	*crc = le32(head + 28);
	return std::make_unique<Region>(b, sevenz_signature_header_bytes + offset, size);
}

bool header_within(Budget &b, const Streams &s, std::uint64_t base)
{
	const std::uint64_t size = b.src.size();
	if (s.pack_pos > size - base || s.pack_total > size - base - s.pack_pos || s.folder_packed > s.pack_sized) {
		b.damage("its packed header claims more than the file holds");
		return false;
	}
	return true;
}

// Returns the stream of the decoded header that the encoded header's
// streams `s` describe, at `base` (the end of the signature header), or
// null with the budget's failure.
std::unique_ptr<Chunks> decoded_header(Budget &b, const Streams &s, std::uint64_t base)
{
	if (s.folder_count != 1 || s.folders.size() != 1 || s.folders[0].coders.size() != 1 ||
	    s.folders[0].packed_streams != 1 || s.pack_count != 1 || s.pack_sizes.size() != 1 ||
	    s.out_count != 1 || s.unpack_sizes.size() != 1) {
		b.damage("its packed header is not one stream of one coder");
		return nullptr;
	}
	const Coder &coder = s.folders[0].coders[0];
	const std::uint64_t packed = s.pack_sizes[0], unpacked = s.unpack_sizes[0];
	if (!header_within(b, s, base))
		return nullptr;
	if (unpacked > sevenz_max_header) {
		b.damage("its packed header claims " + std::to_string(unpacked) + " bytes, over the " +
			 std::to_string(sevenz_max_header >> 20) + " MiB limit");
		return nullptr;
	}
	const std::uint64_t at = base + s.pack_pos;
	if (coder.method == method_copy)
		return std::make_unique<Region>(b, at, std::min(packed, unpacked));
	if (coder.method != method_lzma && coder.method != method_lzma2) {
		b.damage("its header is packed by an unknown method");
		return nullptr;
	}
	auto d = std::make_unique<Decoded>(b, at, packed, unpacked);
	if (!d->start(coder.method == method_lzma2, coder.props))
		return nullptr;
	return d;
}

} // namespace sevenz

namespace {

using namespace sevenz;

std::optional<ArchiveLock> read_plain_header(Budget &b, Cursor &c)
{
	for (unsigned char id = 0;;) {
		if (!c.byte(&id))
			return std::nullopt;
		if (id == k_archive_properties) {
			if (!skip_archive_properties(c))
				return std::nullopt;
			continue;
		}
		if (id == k_additional_streams || id == k_main_streams) {
			// Its folders are counted, not kept: the verdict needs whether
			// one has AES, and that their packed streams are in the file.
			Streams s;
			s.keep = 0;
			if (!read_streams(b, c, &s) || !packed_within(b, s))
				return std::nullopt;
			if (s.any_aes)
				return ArchiveLock::entries;
			if (id == k_main_streams)
				return ArchiveLock::none;
			continue;
		}
		// Files with no main streams are all empty: nothing is encrypted.
		if (id == k_files || id == k_end)
			return ArchiveLock::none;
		b.damage("unknown property in its header");
		return std::nullopt;
	}
}

// What the end header that `chunks` give says, following at most
// sevenz_max_nesting encoded headers to it; each header is read to its end
// and checked against `crc`, then the CRC that its encoded header gives.
ArchiveLock read_end_header(Budget &b, std::unique_ptr<Chunks> chunks, std::uint64_t size_claim,
			    std::optional<std::uint32_t> crc)
{
	for (int depth = 0;; ++depth) {
		Cursor c(b, *chunks, size_claim);
		unsigned char id = 0;
		if (!c.byte(&id))
			return ArchiveLock::none;
		if (id == k_header) {
			const std::optional<ArchiveLock> lock = read_plain_header(b, c);
			return lock && c.drain(crc) ? *lock : ArchiveLock::none;
		}
		if (id != k_encoded_header) {
			b.damage("its end header is neither a header nor an encoded one");
			return ArchiveLock::none;
		}
		if (depth == sevenz_max_nesting) {
			b.damage("its encoded header holds another encoded header");
			return ArchiveLock::none;
		}
		Streams s;
		s.keep = max_coders;
		if (!read_streams(b, c, &s) || !c.drain(crc))
			return ArchiveLock::none;
		if (s.any_aes)
			return header_within(b, s, sevenz_signature_header_bytes) ? ArchiveLock::names : ArchiveLock::none;
		std::unique_ptr<Chunks> next = decoded_header(b, s, sevenz_signature_header_bytes);
		if (!next)
			return ArchiveLock::none;
		size_claim = s.unpack_sizes[0];
		crc = s.unpacked_crc;
		chunks = std::move(next);
	}
}

} // namespace

bool is_sevenz_signature(const unsigned char *head, std::size_t n)
{
	return n >= sizeof signature && std::memcmp(head, signature, sizeof signature) == 0;
}

ArchiveLock read_sevenz(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail)
{
	Budget b{src, fail, head, n};
	std::uint64_t size = 0;
	std::uint32_t crc = 0;
	std::unique_ptr<Chunks> chunks = end_header(b, &size, &crc);
	if (!chunks)
		return ArchiveLock::none;
	return read_end_header(b, std::move(chunks), size, crc);
}

bool sevenz_end_header_beyond(const unsigned char *head, std::size_t n, std::uint64_t size)
{
	if (n < sevenz_signature_header_bytes || size < sevenz_signature_header_bytes ||
	    lzma_crc32(head + 12, 20, 0) != le32(head + 8))
		return false;
	const std::uint64_t offset = le64(head + 12), length = le64(head + 20);
	const std::uint64_t room = size - sevenz_signature_header_bytes;
	return offset > room || length > room - offset;
}

unsigned sevenz_volume_number(std::string_view name)
{
	const std::size_t dot = name.rfind('.');
	if (dot == std::string_view::npos || dot < 3 || name.size() - dot - 1 < 3)
		return 0;
	const std::string_view digits = name.substr(dot + 1);
	const std::string_view before = name.substr(dot - 3, 3);
	if (before[0] != '.' || ascii_lower(before[1]) != '7' || ascii_lower(before[2]) != 'z')
		return 0;
	unsigned v = 0;
	for (const char ch : digits) {
		if (ch < '0' || ch > '9' || v > 100000)
			return 0;
		v = v * 10 + static_cast<unsigned>(ch - '0');
	}
	return v;
}

std::uint64_t sevenz_sfx_offset(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail,
				std::vector<unsigned char> *from_there)
{
	std::vector<unsigned char> buf;
	if (!read_stub_window(src, head, n, &buf, fail))
		return 0;
	const std::string_view text(reinterpret_cast<const char *>(buf.data()), buf.size());
	const std::string_view sig(reinterpret_cast<const char *>(signature), sizeof signature);
	for (std::size_t at = text.find(sig, 1); at != std::string_view::npos && at < stub_search;
	     at = text.find(sig, at + 1)) {
		const unsigned char *p = buf.data() + at;
		if (buf.size() - at < sevenz_signature_header_bytes || p[6] != 0 ||
		    lzma_crc32(p + 12, 20, 0) != le32(p + 8))
			continue;
		if (from_there != nullptr)
			from_there->assign(p, p + (buf.size() - at));
		return at;
	}
	return 0;
}
