// The pieces of the 7z reader that the member reader and the bank's check
// share with it (reader.cpp, members.cpp, bank.cpp):
// reads within a budget, the bytes of a region plain or decoded by liblzma,
// the header's cursor, its streams info and the listing of its members.
// Private to those three files.
#ifndef ENCCHECK_SEVENZ_READER_H
#define ENCCHECK_SEVENZ_READER_H

#include "formats/core/byte_source.h"
#include "platform/status.h"
#include "formats/sevenz/reader.h"

#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sevenz {


// The property ids of the header that the reader meets.
enum Id : unsigned char {
	k_end = 0x00,
	k_header = 0x01,
	k_archive_properties = 0x02,
	k_additional_streams = 0x03,
	k_main_streams = 0x04,
	k_files = 0x05,
	k_pack_info = 0x06,
	k_unpack_info = 0x07,
	k_substreams = 0x08,
	k_size = 0x09,
	k_crc = 0x0A,
	k_folder = 0x0B,
	k_unpack_size = 0x0C,
	k_encoded_header = 0x17,
};

// The coders' method ids, as their bytes read as a big-endian number.
constexpr std::uint64_t method_copy = 0x00;
constexpr std::uint64_t method_lzma2 = 0x21;
constexpr std::uint64_t method_lzma = 0x030101;
constexpr std::uint64_t method_aes = 0x06F10701;

// Coders and streams in one folder, as 7-Zip bounds them.
constexpr std::uint64_t max_coders = 64;
// The longest coder properties kept: AES's 2 bytes and 32 of salt and IV.
constexpr std::uint64_t max_kept_props = 34;

inline std::string damage_text(const std::string &why) { return "damaged 7z archive: " + why; }

// Reads that every stream of one archive shares.
struct Budget {
	ByteSource &src;
	Status *fail;
	// The file's first bytes, which the caller has read: a region within
	// them costs no read.
	const unsigned char *head = nullptr;
	std::size_t head_len = 0;
	int reads = 0;
	// Reads allowed: the header's bound, or more for a member's data.
	long long max_reads = sevenz_max_reads;
	// Bytes of parsed structures that the listing holds, and their bound.
	std::uint64_t held = 0;
	std::uint64_t max_held = sevenz_max_listing;

	// Returns the `len` bytes at `at` when the head holds them, else null.
	const unsigned char *in_head(std::uint64_t at, std::uint64_t len) const
	{
		return at <= head_len && len <= head_len - at ? head + at : nullptr;
	}

	void damage(const std::string &why)
	{
		if (fail->ok())
			*fail = Status::damaged(damage_text(why));
	}

	// Counts `n` more bytes held; false, with the failure, past max_held.
	bool hold(std::uint64_t n)
	{
		held += n;
		if (held <= max_held)
			return true;
		if (fail->ok())
			*fail = Status::bound("its listing needs more than " + std::to_string(max_held >> 20) +
					      " MiB: not listed");
		return false;
	}
};

// Appends `v` to `*to`, the storage it grows by counted in the budget;
// false, with the budget's failure, past its bound.
template <class T> bool keep(Budget &b, std::vector<T> *to, T v)
{
	if (to->size() == to->capacity()) {
		const std::size_t more = std::max<std::size_t>(16, to->capacity());
		if (!b.hold(more * sizeof(T)))
			return false;
		to->reserve(to->capacity() + more);
	}
	to->push_back(std::move(v));
	return true;
}

// A source of the header's bytes in chunks.
class Chunks {
public:
	virtual ~Chunks() = default;
	// Points `*data` and `*len` at the next bytes; returns false at the end
	// or on a failure, which the budget then holds.
	virtual bool next(const unsigned char **data, std::size_t *len) = 0;
};

// The bytes of a region of the file, read in blocks.
class Region final : public Chunks {
public:
	Region(Budget &b, std::uint64_t at, std::uint64_t len) : b_(b), at_(at), left_(len) {}

	bool next(const unsigned char **data, std::size_t *len) override
	{
		if (left_ == 0 || !b_.fail->ok())
			return false;
		if (const unsigned char *p = b_.in_head(at_, left_)) {
			*data = p;
			*len = static_cast<std::size_t>(left_);
			left_ = 0;
			return true;
		}
		if (++b_.reads > b_.max_reads) {
			if (b_.fail->ok())
				*b_.fail = Status::bound(damage_text("its header needs more than " +
								     std::to_string(sevenz_max_reads) + " reads"));
			return false;
		}
		const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, sevenz_read_block));
		buf_.resize(want);
		const long long got = b_.src.read(at_, buf_.data(), want);
		if (got < 0) {
			*b_.fail = Status::refused(read_error(got));
			return false;
		}
		if (static_cast<std::size_t>(got) < want) {
			b_.damage("file shrank while being checked");
			return false;
		}
		at_ += want;
		left_ -= want;
		*data = buf_.data();
		*len = want;
		return true;
	}

private:
	Budget &b_;
	std::uint64_t at_, left_;
	std::vector<unsigned char> buf_;
};

// What a decoder's failures name, and the dictionary it may have: the
// header's, or a folder of members'.
struct DecodedUse {
	// "its header's" LZMA properties; "its packed header" ends early.
	const char *owner;
	const char *data;
	std::uint32_t max_dictionary;
};
inline constexpr DecodedUse header_use{"its header's", "its packed header", sevenz_max_dictionary};

// The bytes that liblzma's raw decoder makes of a region, as far as the
// folder's unpacked size.
class Decoded final : public Chunks {
public:
	Decoded(Budget &b, std::uint64_t at, std::uint64_t packed, std::uint64_t unpacked,
		const DecodedUse &use = header_use)
	    : Decoded(b, std::make_unique<Region>(b, at, packed), unpacked, use)
	{
	}
	// The bytes it makes of those that `in` gives, as far as `unpacked`.
	Decoded(Budget &b, std::unique_ptr<Chunks> in, std::uint64_t unpacked, const DecodedUse &use)
	    : b_(b), use_(use), in_(std::move(in)), left_(unpacked)
	{
	}
	~Decoded() override { lzma_end(&strm_); }

	// Starts the decoder for LZMA (`lzma2` false) or LZMA2 with the coder's
	// properties `props`; returns false, with the budget's failure, when
	// they are bad or ask too much memory.
	bool start(bool lzma2, const std::string &props);

	bool next(const unsigned char **data, std::size_t *len) override;

private:
	Budget &b_;
	const DecodedUse &use_;
	std::unique_ptr<Chunks> in_;
	std::uint64_t left_;
	bool in_done_ = false;
	lzma_stream strm_ = LZMA_STREAM_INIT;
	std::vector<unsigned char> out_ = std::vector<unsigned char>(64 << 10);
};

// The header read forward, byte by byte, from its chunks, with the CRC-32
// of what came; `size` is the size the header states.
class Cursor {
public:
	Cursor(Budget &b, Chunks &c, std::uint64_t size) : b_(b), c_(c), size_(size) {}

	// The bytes of the stated size not read yet: a count of items, each of
	// which takes a byte at least, is damage past it.
	std::uint64_t left() const { return taken_ < size_ ? size_ - taken_ : 0; }

	bool byte(unsigned char *v)
	{
		if (p_ == end_ && !refill())
			return false;
		*v = *p_++;
		++taken_;
		return true;
	}

	// Reads a 7z NUMBER: the first byte's high bits tell how many bytes
	// follow. Example: 0x81 0x02 gives 0x102.
	bool number(std::uint64_t *v)
	{
		unsigned char first = 0;
		if (!byte(&first))
			return false;
		std::uint64_t value = 0;
		unsigned char mask = 0x80;
		for (int i = 0; i < 8; ++i) {
			if ((first & mask) == 0) {
				*v = value + (std::uint64_t{first & (mask - 1u)} << (8 * i));
				return true;
			}
			unsigned char b = 0;
			if (!byte(&b))
				return false;
			value |= std::uint64_t{b} << (8 * i);
			mask = static_cast<unsigned char>(mask >> 1);
		}
		*v = value;
		return true;
	}

	bool skip(std::uint64_t n)
	{
		while (n > 0) {
			if (p_ == end_ && !refill())
				return false;
			const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, static_cast<std::size_t>(end_ - p_)));
			p_ += k;
			n -= k;
			taken_ += k;
		}
		return true;
	}

	// Bytes `n` into `out`.
	bool bytes(std::uint64_t n, std::string *out)
	{
		out->clear();
		for (unsigned char b = 0; n > 0; --n) {
			if (!byte(&b))
				return false;
			out->push_back(static_cast<char>(b));
		}
		return true;
	}

	// Reads the rest of the header; returns whether it came whole and its
	// CRC-32 is `want` (when given). Damage is set when not.
	bool drain(std::optional<std::uint32_t> want)
	{
		const unsigned char *p = nullptr;
		std::size_t n = 0;
		while (c_.next(&p, &n))
			crc_ = lzma_crc32(p, n, crc_);
		if (!b_.fail->ok())
			return false;
		if (want && *want != crc_) {
			b_.damage("its end header's CRC does not match");
			return false;
		}
		return true;
	}

private:
	bool refill()
	{
		const unsigned char *p = nullptr;
		std::size_t n = 0;
		if (!c_.next(&p, &n)) {
			b_.damage("its header ends early");
			return false;
		}
		crc_ = lzma_crc32(p, n, crc_);
		p_ = p;
		end_ = p + n;
		return true;
	}

	Budget &b_;
	Chunks &c_;
	const unsigned char *p_ = nullptr;
	const unsigned char *end_ = nullptr;
	std::uint32_t crc_ = 0;
	std::uint64_t size_, taken_ = 0;
};

struct Coder {
	std::uint64_t method = 0;
	std::string props;
	std::uint64_t ins = 1, outs = 1;
};

struct Folder {
	std::vector<Coder> coders;
	std::uint64_t packed_streams = 0;
	std::uint64_t out_streams = 0;
	// The out streams that feed another coder: all but the folder's own.
	std::vector<std::uint64_t> bound_outs;
	// The in stream that each of those feeds, pair by pair.
	std::vector<std::uint64_t> bound_ins;
	bool has_aes() const
	{
		return std::any_of(coders.begin(), coders.end(), [](const Coder &c) { return c.method == method_aes; });
	}
};

// What a StreamsInfo holds that the reader uses: every count and sum, and
// of its packed sizes, folders and unpacked sizes the first `keep` of each
// (the verdict keeps none of the main streams').
struct Streams {
	std::uint64_t keep = UINT64_MAX;
	std::uint64_t pack_pos = 0;
	// Packed streams stated, those whose sizes were read, and their sum
	// (UINT64_MAX past it).
	std::uint64_t pack_count = 0, pack_sized = 0, pack_total = 0;
	// Folders, their packed streams and their out streams.
	std::uint64_t folder_count = 0, folder_packed = 0, out_count = 0;
	std::vector<std::uint64_t> pack_sizes;
	std::vector<Folder> folders;
	std::vector<std::uint64_t> unpack_sizes;
	// The CRC-32 of the unpacked data, when there is one folder and it has one.
	std::optional<std::uint32_t> unpacked_crc;
	// The CRC-32 of each folder's unpacked data, when the record gives them.
	std::vector<std::optional<std::uint32_t>> folder_crcs;
	bool any_aes = false;
};

// Skips a digests record of `n` items: a byte that says whether all are
// defined, else a bit vector, then a CRC per defined item; `*only` gets
// the CRC when there is one item and it has one.
bool skip_digests(Cursor &c, std::uint64_t n, std::optional<std::uint32_t> *only = nullptr);

// Reads a digests record of `n` items into `*out`: one per item, the CRC
// of those that have one, held within the budget, as far as the first
// `most`. `n` is bounded by the caller.
bool read_digests(Budget &b, Cursor &c, std::uint64_t n, std::vector<std::optional<std::uint32_t>> *out,
		  std::uint64_t most = UINT64_MAX);

// Read the pack info and the unpack info of a StreamsInfo, after their ids;
// each count is bounded by the bytes left of the header (Cursor::left).
bool read_pack_info(Budget &b, Cursor &c, Streams *s);
bool read_unpack_info(Budget &b, Cursor &c, Streams *s);

// Reads a StreamsInfo as far as its folders, which is all the lock reader
// needs: what follows (substreams) is left unread, its id read when it
// comes before the unpack info.
bool read_streams(Budget &b, Cursor &c, Streams *s);

// Returns whether the packed streams of `s` lie within the file and the
// folders' packed streams are among them; false with damage when not.
bool packed_within(Budget &b, const Streams &s);

// Returns whether the packed streams of an encoded header's streams `s`,
// from `base`, lie within the file; false with damage when not.
bool header_within(Budget &b, const Streams &s, std::uint64_t base);

// Skips the archive properties: type and size pairs up to a zero type.
bool skip_archive_properties(Cursor &c);

// Returns the stream of the decoded header that the encoded header's
// streams `s` describe, at `base` (the end of the signature header), or
// null with the budget's failure.
std::unique_ptr<Chunks> decoded_header(Budget &b, const Streams &s, std::uint64_t base);

constexpr std::size_t no_folder = static_cast<std::size_t>(-1);

struct Entry {
	std::string name;
	std::uint64_t size = 0;
	bool folder = false;
	// The folder that holds its bytes, where in its unpacked data they
	// start, and their CRC-32 when the header gives it.
	std::size_t in = no_folder;
	std::uint64_t offset = 0;
	std::optional<std::uint32_t> crc;
};

// Where a folder's packed stream lies in the file and what it unpacks to.
struct Place {
	std::uint64_t at = 0, packed = 0, unpacked = 0;
};

struct Listing {
	// Entries kept: past them the listing is cut, the rest of the header
	// read and checked but not kept.
	std::uint64_t max_entries = sevenz_max_listed;
	bool cut = false;
	Streams s;
	std::vector<Place> places;
	// Each folder's count of substreams; the substreams' sizes and CRCs.
	std::vector<std::uint64_t> counts;
	// The substreams in all; of their sizes and CRCs the first max_entries.
	std::uint64_t substreams = 0;
	std::vector<std::uint64_t> sizes;
	std::vector<std::optional<std::uint32_t>> crcs;
	bool sizes_read = false;
	std::vector<Entry> entries;
};

// Reads the listing of the archive that the budget's head opens, following
// an encoded header once. False with the budget's failure; true with no
// entries for an empty archive or one whose names are encrypted, and then
// the encrypted header's streams in `*encrypted_header` when given.
bool read_listing(Budget &b, Listing *l, Streams *encrypted_header = nullptr);

// Returns the end header's bytes that the signature header in the budget's
// head points to, with its size in `*size` and CRC in `*crc`; null with
// the budget's failure on damage, or with none for an empty archive.
std::unique_ptr<Chunks> end_header(Budget &b, std::uint64_t *size, std::uint32_t *crc);

} // namespace sevenz

#endif
