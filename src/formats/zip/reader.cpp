// The reader of ZIP packages: the local file headers from the head, the end
// records from the tail, the central directory in blocks and an entry's data,
// stored or inflated, in chunks, with no read for bytes already in memory.
#include "formats/zip/reader.h"

#include "text/little_endian.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr std::size_t central_header_size = 46;
constexpr std::size_t eocd_size = 22;
constexpr std::size_t max_comment = 65535;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_eocd_size = 56;

// The blocks the central directory is read in: room for the longest entry,
// its header and a name, an extra field and a comment of 65535 bytes each.
constexpr std::size_t directory_block_size = 256u << 10;
static_assert(directory_block_size >= central_header_size + 3 * 65535);
// The blocks an entry's data are read in, and the chunks they inflate to.
constexpr std::size_t data_block_size = 256u << 10;
constexpr std::size_t data_chunk = 64u << 10;
// The first chunk inflated is smaller: a reader that finds what it looks for
// near the start, as an encrypted manifest shows it, stops before the rest
// is inflated and summed. It is inflated into a buffer on the stack, so that
// an entry that ends within it, as a plain manifest does, costs no buffer of
// data_chunk bytes.
constexpr std::size_t first_data_chunk = 1u << 10;
// Read past an entry's data as the central directory places it, for a
// local extra field longer than the central one, so that one read serves.
constexpr std::size_t local_slack = 256;

bool has_signature(const unsigned char *p, unsigned char a, unsigned char b)
{
	return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// The first signature "PK" `a` `b` in [p, end), or `end`.
const unsigned char *next_signature(const unsigned char *p, const unsigned char *end, unsigned char a,
				    unsigned char b)
{
	while (end - p >= 4) {
		const void *at = std::memchr(p, 'P', static_cast<std::size_t>(end - p - 3));
		if (at == nullptr)
			break;
		p = static_cast<const unsigned char *>(at);
		if (has_signature(p, a, b))
			return p;
		++p;
	}
	return end;
}

// The first local file header signature in [p, end), or `end`.
const unsigned char *next_local_signature(const unsigned char *p, const unsigned char *end)
{
	return next_signature(p, end, 3, 4);
}

std::string_view chars(const unsigned char *p, std::size_t n)
{
	return {reinterpret_cast<const char *>(p), n};
}

// Takes the 64-bit values that the ZIP64 extra field holds for the fields
// of `e` that are saturated, in their order: size, compressed size, offset,
// then the 32-bit part number when it is saturated. A field the extra field
// lacks (no ZIP64 record, or one too short for all) keeps its 32-bit value,
// as 7-Zip reads it: its listing shows such entries, and a check that the
// data lie in the file follows wherever they are used.
void apply_zip64_extra(const unsigned char *extra, std::size_t len, ZipCentralEntry *e)
{
	std::uint64_t *const fields[3] = {&e->size, &e->compressed_size, &e->local_offset};
	std::uint64_t *wanted[3];
	std::size_t n = 0;
	for (std::uint64_t *v : fields)
		if (*v == 0xFFFFFFFF)
			wanted[n++] = v;
	if (n == 0 && e->disk != 0xFFFF)
		return;
	for (std::size_t at = 0; at + 4 <= len;) {
		const std::size_t id = le16(extra + at), field_len = le16(extra + at + 2);
		at += 4;
		if (field_len > len - at)
			return;
		if (id == 1) {
			for (std::size_t k = 0; k < n && 8 * (k + 1) <= field_len; ++k)
				*wanted[k] = le64(extra + at + 8 * k);
			if (e->disk == 0xFFFF && 8 * n + 4 <= field_len)
				e->disk = le32(extra + at + 8 * n);
			return;
		}
		at += field_len;
	}
}

// Ends a z_stream however the inflating ends.
struct InflateEnd {
	z_stream *z;
	~InflateEnd() { inflateEnd(z); }
};

// The memory that zlib asks for while it inflates one entry, from the stack
// of the call: its state of about 7 KiB, and the window of 32 KiB it takes
// once a stream outlives one call to inflate(). A request that does not fit,
// as from a build of zlib whose state is larger, goes to the heap. No heap
// pair per entry, and none of the trims of the heap that freeing 40 KiB
// may make.
struct InflateArena {
	static constexpr std::size_t capacity = 40u << 10;
	static constexpr std::size_t align = alignof(std::max_align_t);
	alignas(align) unsigned char bytes[capacity];
	std::size_t used = 0;
};

// zlib's zalloc over an InflateArena: `items` * `size` bytes, or null.
voidpf arena_alloc(voidpf opaque, uInt items, uInt size)
{
	auto *arena = static_cast<InflateArena *>(opaque);
	if (size != 0 && items > SIZE_MAX / size)
		return Z_NULL;
	const std::size_t n = static_cast<std::size_t>(items) * size;
	if (n <= InflateArena::capacity - arena->used) {
		void *p = arena->bytes + arena->used;
		// Rounded up to the alignment, of which the capacity is a multiple:
		// the next request starts aligned, and `used` stays within it.
		arena->used += (n + InflateArena::align - 1) / InflateArena::align * InflateArena::align;
		return p;
	}
	return std::malloc(n);
}

// zlib's zfree over an InflateArena: the arena's bytes go with the call.
void arena_free(voidpf opaque, voidpf p)
{
	const auto *arena = static_cast<const InflateArena *>(opaque);
	const auto *b = static_cast<const unsigned char *>(p);
	const std::less<const unsigned char *> before;
	if (!before(b, arena->bytes) && before(b, arena->bytes + InflateArena::capacity))
		return;
	std::free(p);
}

} // namespace

bool is_zip_signature(const unsigned char *head, std::size_t n)
{
	return n >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
}

bool zip_extra_has(std::string_view extra, std::uint16_t id)
{
	const auto *p = reinterpret_cast<const unsigned char *>(extra.data());
	for (std::size_t at = 0; extra.size() - at >= 4;) {
		const std::size_t len = le16(p + at + 2);
		if (le16(p + at) == id)
			return true;
		at += 4;
		if (len > extra.size() - at)
			break;
		at += len;
	}
	return false;
}

bool zip_first_entry(const unsigned char *head, std::size_t head_len, ZipLocalEntry *entry)
{
	if (head_len < zip_local_header_size)
		return false;
	const std::size_t name_len = le16(head + 26), extra_len = le16(head + 28);
	const std::size_t room = head_len - zip_local_header_size;
	entry->flags = le16(head + 6);
	entry->method = le16(head + 8);
	entry->stored_size = le32(head + 18);
	entry->name = chars(head + zip_local_header_size, std::min(name_len, room));
	entry->extra = chars(head + zip_local_header_size + entry->name.size(),
			     std::min(extra_len, room - entry->name.size()));
	entry->data_offset = zip_local_header_size + name_len + extra_len;
	return true;
}

void zip_local_headers(const unsigned char *head, std::size_t head_len,
		       const std::function<bool(const ZipLocalEntry &)> &visit)
{
	std::size_t at = 0;
	bool lost = false;
	for (; head_len - at >= zip_local_header_size && has_signature(head + at, 3, 4);) {
		ZipLocalEntry e;
		zip_first_entry(head + at, head_len - at, &e);
		if (e.data_offset > head_len - at)
			return;
		if (!visit(e))
			return;
		if ((e.flags & 8) != 0 || e.stored_size == 0xFFFFFFFF) {
			at += e.data_offset;
			lost = true;
			break;
		}
		if (e.stored_size > head_len - at - e.data_offset)
			return;
		at += e.data_offset + e.stored_size;
	}
	if (!lost)
		return;
	// Lost step: every later signature, none trusted on its own; memchr
	// takes the bytes between the 'P's at its speed.
	const unsigned char *end = head + head_len;
	for (const unsigned char *p = head + at;;) {
		p = next_local_signature(p, end);
		if (static_cast<std::size_t>(end - p) < zip_local_header_size)
			return;
		ZipLocalEntry e;
		zip_first_entry(p, static_cast<std::size_t>(end - p), &e);
		e.searched = true;
		if (e.data_offset <= static_cast<std::size_t>(end - p) && !visit(e))
			return;
		++p;
	}
}

ZipReader::ZipReader(ByteSource &src, const unsigned char *head, std::size_t head_len)
    : src_(src), head_(head),
      head_len_(static_cast<std::size_t>(std::min<std::uint64_t>(head_len, src.size())))
{
}

bool ZipReader::fail(std::string reason)
{
	failure_ = Status::damaged(std::move(reason));
	return false;
}

bool ZipReader::refused(int err)
{
	failure_ = Status::refused(err);
	return false;
}

bool ZipReader::damaged(std::string_view what)
{
	return fail("damaged ZIP package: " + std::string(what));
}

// Points `*out` at the `n` bytes at `offset` when the head or a piece read
// before holds them.
bool ZipReader::in_memory(std::uint64_t offset, std::size_t n, const unsigned char **out) const
{
	static const unsigned char none = 0;
	if (n == 0) {
		*out = &none;
		return true;
	}
	if (offset + n <= head_len_) {
		*out = head_ + offset;
		return true;
	}
	for (const Piece &p : pieces_)
		if (offset >= p.offset && offset - p.offset + n <= p.size) {
			*out = p.bytes.get() + (offset - p.offset);
			return true;
		}
	return false;
}

// Points `*out` at the `n` bytes at `offset`, which the caller has made sure
// lie within the file, reading them unless they are in memory and keeping
// them while the reader lives.
bool ZipReader::get(std::uint64_t offset, std::size_t n, const unsigned char **out)
{
	if (in_memory(offset, n, out))
		return true;
	Piece &p = pieces_.emplace_back();
	p.offset = offset;
	// Filled by the read: no zeros first.
	p.bytes = std::make_unique_for_overwrite<unsigned char[]>(n);
	p.size = n;
	// Bytes that the head holds are copied, not read again: a small
	// package's tail is the whole file.
	const std::size_t known = offset < head_len_ ? head_len_ - static_cast<std::size_t>(offset) : 0;
	if (known != 0)
		std::memcpy(p.bytes.get(), head_ + offset, known);
	++reads_;
	const long long got = src_.read(offset + known, p.bytes.get() + known, n - known);
	if (got < 0)
		return refused(read_error(got));
	if (static_cast<std::size_t>(got) != n - known)
		return damaged("file shrank while being checked");
	*out = p.bytes.get();
	return true;
}

// Points `*out` at the `n` bytes at `offset`, `n` at most `capacity` and
// `offset` + `n` at most `end`, which lies within the file: from memory, from
// `block`, or read into `block` with as many of the bytes up to `end` as it
// holds, so that the next windows cost no read.
bool ZipReader::window(Block &block, std::size_t capacity, std::uint64_t offset, std::size_t n,
		       std::uint64_t end, const unsigned char **out)
{
	if (in_memory(offset, n, out))
		return true;
	for (const Block *b : {&block, &directory_block_, &data_block_})
		if (b->bytes && offset >= b->offset && offset - b->offset + n <= b->size) {
			*out = b->bytes.get() + (offset - b->offset);
			return true;
		}
	if (!block.bytes)
		block.bytes = std::make_unique_for_overwrite<unsigned char[]>(capacity);
	const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, capacity));
	block.size = 0;
	++reads_;
	const long long got = src_.read(offset, block.bytes.get(), want);
	if (got < 0)
		return refused(read_error(got));
	if (static_cast<std::size_t>(got) != want)
		return damaged("file shrank while being checked");
	block.offset = offset;
	block.size = want;
	*out = block.bytes.get();
	return true;
}

bool ZipReader::locate()
{
	return find_directory();
}

// Finds the end of central directory record in the tail of the file, and
// the ZIP64 record when a locator stands before it, once.
bool ZipReader::find_directory()
{
	if (have_directory_)
		return true;
	directory_missing_ = false;
	const std::uint64_t file_size = src_.size();
	if (file_size < eocd_size) {
		directory_missing_ = true;
		return damaged("no end of central directory record");
	}
	// The tail also takes the ZIP64 locator and record that stand before
	// the end record of a package with the longest comment, so that one
	// read finds all three.
	const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, zip_tail_bytes));
	const std::uint64_t tail_start = file_size - tail_len;
	const unsigned char *tail = nullptr;
	if (!get(tail_start, tail_len, &tail))
		return false;

	// The record whose comment ends the file wins; failing that, as after
	// bytes appended to the package, the last one whose comment fits.
	// Searched from the lowest place a record may start, the last of each
	// kept: memchr passes the bytes between the 'P's at its speed, which a
	// file of no format, all of whose tail is searched, asks for.
	std::size_t found = tail_len, fits = tail_len;
	const std::size_t lowest = tail_len - std::min(tail_len, eocd_size + max_comment);
	const unsigned char *const records_end = tail + tail_len - eocd_size + 4;
	for (const unsigned char *at = tail + lowest; (at = next_signature(at, records_end, 5, 6)) != records_end; ++at) {
		const auto p = static_cast<std::size_t>(at - tail);
		const std::size_t end = p + eocd_size + le16(tail + p + 20);
		if (end == tail_len)
			found = p;
		else if (end < tail_len)
			fits = p;
	}
	// An archive after other bytes is taken by a record that ends the file
	// alone: one followed by bytes may be any file's.
	if (found == tail_len && !embedded_)
		found = fits;
	if (found == tail_len) {
		directory_missing_ = true;
		return damaged("no end of central directory record");
	}
	const unsigned char *eocd = tail + found;
	part_ = le16(eocd + 4);
	dir_.part = le16(eocd + 6);
	dir_.size = le32(eocd + 12);
	dir_.offset = le32(eocd + 16);
	dir_.end_records = tail_start + found;
	bool zip64 = false;
	if (!find_zip64_directory(tail_start + found, eocd, &zip64))
		return false;
	split_ = split_ || part_ != 0 || dir_.part != 0;
	// Its local headers lie in other parts, which are not read; what the
	// directory of the last part says is what the archive holds.
	if (split_ && dir_.part != part_)
		return fail("split ZIP archive: its central directory starts in part " + std::to_string(dir_.part + 1) +
			    ", before the last");
	if (embedded_ && !find_shift())
		return false;
	if (dir_.offset > dir_.end_records || dir_.size > dir_.end_records - dir_.offset)
		return damaged(dir_.offset > file_size || dir_.size > file_size - dir_.offset
				   ? "central directory outside the file"
				   : "central directory overlaps its end record");
	if (dir_.size > max_central_directory)
		return fail("ZIP package's central directory is over 64 MiB");
	have_directory_ = true;
	return true;
}

// Sets `*starts` to whether a central directory entry's signature stands at
// `offset`, where the directory of dir_.size bytes would begin and end
// before the end records.
bool ZipReader::directory_starts_at(std::uint64_t offset, bool *starts)
{
	*starts = false;
	if (offset > dir_.end_records || dir_.size > dir_.end_records - offset || dir_.size < central_header_size)
		return true;
	const unsigned char *p = nullptr;
	if (!get(offset, 4, &p))
		return false;
	*starts = has_signature(p, 1, 2);
	return true;
}

// For an embedded archive: the directory at its stated offset, or else
// where it ends at the end records, every offset its records state then
// moved by the difference (the bytes before an archive written on its
// own). A directory at neither place is no archive's.
bool ZipReader::find_shift()
{
	bool there = false;
	if (!directory_starts_at(dir_.offset, &there))
		return false;
	if (there)
		return true;
	if (dir_.size <= dir_.end_records && dir_.end_records - dir_.size > dir_.offset) {
		const std::uint64_t start = dir_.end_records - dir_.size;
		if (!directory_starts_at(start, &there))
			return false;
		if (there) {
			shift_ = start - dir_.offset;
			dir_.offset = start;
			return true;
		}
	}
	return damaged("central directory not where its end record places it");
}

// Sets `*fits` to whether a ZIP64 end of central directory record stands at
// `record_offset`, before the locator at `locator_offset`, and agrees with
// the end record `eocd` wherever that does not saturate its fields.
bool ZipReader::zip64_record_fits(std::uint64_t record_offset, std::uint64_t locator_offset,
				  const unsigned char *eocd, bool *fits)
{
	*fits = false;
	if (record_offset > locator_offset || locator_offset - record_offset < zip64_eocd_size)
		return true;
	const unsigned char *record = nullptr;
	if (!get(record_offset, zip64_eocd_size, &record))
		return false;
	if (!has_signature(record, 6, 6) || le64(record + 4) < zip64_eocd_size - 12)
		return true;
	const std::uint64_t size = le64(record + 40), offset = le64(record + 48);
	const std::uint32_t size32 = le32(eocd + 12), offset32 = le32(eocd + 16);
	if ((size32 != 0xFFFFFFFF && size32 != size) || (offset32 != 0xFFFFFFFF && offset32 != offset))
		return true;
	*fits = true;
	return true;
}

// Takes the directory's place from the ZIP64 record when a locator stands
// before the end record `eocd` at `eocd_offset` and points at a record that
// fits (zip64_record_fits); `*found` says whether one did. A locator's
// signature whose record does not fit, as the bytes of a name may hold one,
// leaves the end record's own values, unless it saturates them.
bool ZipReader::find_zip64_directory(std::uint64_t eocd_offset, const unsigned char *eocd, bool *found)
{
	*found = false;
	if (eocd_offset < zip64_locator_size)
		return true;
	const unsigned char *locator = nullptr;
	const std::uint64_t locator_offset = eocd_offset - zip64_locator_size;
	if (!get(locator_offset, zip64_locator_size, &locator))
		return false;
	if (!has_signature(locator, 6, 7))
		return true;
	const std::uint64_t stated = le64(locator + 8);
	std::uint64_t record_offset = stated;
	bool fits = false;
	if (!zip64_record_fits(record_offset, locator_offset, eocd, &fits))
		return false;
	// An embedded archive's offsets may count from its own start: its
	// record then stands right before the locator.
	if (!fits && embedded_ && locator_offset >= zip64_eocd_size) {
		record_offset = locator_offset - zip64_eocd_size;
		if (!zip64_record_fits(record_offset, locator_offset, eocd, &fits))
			return false;
	}
	if (!fits) {
		if (le32(eocd + 12) != 0xFFFFFFFF && le32(eocd + 16) != 0xFFFFFFFF)
			return true;
		return damaged(stated > locator_offset || locator_offset - stated < zip64_eocd_size
				   ? "ZIP64 end of central directory record outside the file"
				   : "no ZIP64 end of central directory record");
	}
	const unsigned char *record = nullptr;
	if (!get(record_offset, zip64_eocd_size, &record))
		return false;
	*found = true;
	dir_.size = le64(record + 40);
	dir_.offset = le64(record + 48);
	dir_.end_records = record_offset;
	part_ = le32(record + 16);
	dir_.part = le32(record + 20);
	split_ = le32(locator + 16) > 1;
	return true;
}

bool ZipReader::for_each_entry(
    const std::function<bool(const ZipCentralEntry &, std::string_view, std::string_view)> &visit)
{
	if (!find_directory())
		return false;
	const std::uint64_t end = dir_.offset + dir_.size;
	for (std::uint64_t at = dir_.offset; at < end;) {
		const unsigned char *h = nullptr;
		if (end - at < central_header_size)
			return damaged("central directory cut short");
		if (!window(directory_block_, directory_block_size, at, central_header_size, end, &h))
			return false;
		if (!has_signature(h, 1, 2))
			return damaged("bad central directory entry");
		const std::size_t name_len = le16(h + 28), extra_len = le16(h + 30);
		const std::size_t len = central_header_size + name_len + extra_len + le16(h + 32);
		if (end - at < len)
			return damaged("central directory cut short");
		if (!window(directory_block_, directory_block_size, at, len, end, &h))
			return false;
		ZipCentralEntry e;
		e.flags = le16(h + 8);
		e.method = le16(h + 10);
		e.crc = le32(h + 16);
		e.compressed_size = le32(h + 20);
		e.size = le32(h + 24);
		e.local_offset = le32(h + 42);
		e.disk = le16(h + 34);
		e.name_len = name_len;
		e.extra_len = extra_len;
		const unsigned char *extra = h + central_header_size + name_len;
		apply_zip64_extra(extra, extra_len, &e);
		e.local_offset += shift_;
		if (!visit(e, chars(h + central_header_size, name_len), chars(extra, extra_len)))
			return true;
		at += len;
	}
	return true;
}

bool ZipReader::find_entry(std::string_view name, const char *what, ZipCentralEntry *entry,
			   bool *found)
{
	*found = false;
	*entry = ZipCentralEntry{};
	const bool ok = for_each_entry([&](const ZipCentralEntry &e, std::string_view n, std::string_view) {
		if (n != name)
			return true;
		*entry = e;
		*found = true;
		return false;
	});
	entry->what = what;
	return ok;
}

bool ZipReader::check_local_header(const ZipCentralEntry &e, std::string_view name,
				   std::uint64_t *data_offset)
{
	const std::uint64_t file_size = src_.size();
	const std::string what = e.what;
	if (e.local_offset > file_size || file_size - e.local_offset < zip_local_header_size + name.size())
		return damaged(what + "'s local file header outside the file");
	// One read for the header and the first chunk of the data as the
	// directory places them.
	const std::size_t guess = static_cast<std::size_t>(std::min<std::uint64_t>(
	    file_size - e.local_offset,
	    zip_local_header_size + name.size() + e.extra_len +
		std::min<std::uint64_t>(e.compressed_size, data_chunk) + local_slack));
	const unsigned char *local = nullptr;
	if (!get(e.local_offset, guess, &local))
		return false;
	if (!has_signature(local, 3, 4))
		return damaged(what + "'s local file header not found");
	const std::uint16_t flags = le16(local + 6);
	const char *differs = nullptr;
	if (le16(local + 26) != name.size() || chars(local + zip_local_header_size, name.size()) != name)
		differs = "name";
	else if (le16(local + 8) != e.method)
		differs = "method";
	else if ((flags ^ e.flags) & 1)
		differs = "encryption flag";
	else if ((flags & 8) == 0 && le32(local + 20) != 0xFFFFFFFF &&
		 (le32(local + 18) != e.compressed_size || le32(local + 14) != e.crc))
		differs = "sizes";
	if (differs != nullptr)
		return damaged(what + "'s local file header contradicts the central directory (" + differs +
			       ")");
	const std::uint64_t data = e.local_offset + zip_local_header_size + name.size() + le16(local + 28);
	if (data > file_size || e.compressed_size > file_size - data)
		return damaged(what + "'s data leaves the file");
	*data_offset = data;
	return true;
}

// Points `*p` at the next block of an entry's data, from `*at` up to `end`,
// `*n` bytes of it, and moves `*at` past them.
bool ZipReader::next_block(std::uint64_t *at, std::uint64_t end, const unsigned char **p, std::size_t *n)
{
	*n = static_cast<std::size_t>(std::min<std::uint64_t>(end - *at, data_block_size));
	if (!window(data_block_, data_block_size, *at, *n, end, p))
		return false;
	*at += *n;
	return true;
}

bool ZipReader::stream_data(const ZipCentralEntry &e, std::uint64_t data_offset, std::uint64_t max_in,
			    const std::function<bool(std::string_view)> &take, bool *whole)
{
	*whole = false;
	const std::string what = e.what;
	if (e.method != 0 && e.method != 8) {
		failure_ = Status::unsupported(what + " compressed by unsupported method " + std::to_string(e.method));
		return false;
	}
	const std::uint64_t in_total = std::min(e.compressed_size, max_in);
	if (e.method == 8)
		return inflate_data(e, data_offset, in_total, take, whole);
	const std::uint64_t end = data_offset + in_total;
	uLong crc = crc32(0, nullptr, 0);
	for (std::uint64_t at = data_offset; at < end;) {
		const unsigned char *p = nullptr;
		std::size_t n = 0;
		if (!next_block(&at, end, &p, &n))
			return false;
		// Summed once the reader wants more: one that stops has no use for it.
		if (!take(chars(p, n)))
			return true;
		crc = crc32(crc, p, static_cast<uInt>(n));
	}
	if (in_total < e.compressed_size)
		return true;
	*whole = true;
	return crc == e.crc || damaged(what + "'s checksum does not match");
}

// stream_data for a deflated entry, `in_total` bytes of its data as stored
// taken in.
bool ZipReader::inflate_data(const ZipCentralEntry &e, std::uint64_t data_offset, std::uint64_t in_total,
			     const std::function<bool(std::string_view)> &take, bool *whole)
{
	InflateSums sums;
	if (!inflate_run(e, data_offset, in_total, take, whole, &sums))
		return false;
	return !*whole || sums.crc == e.crc || damaged(std::string(e.what) + "'s checksum does not match");
}

// Inflates `in_total` bytes of the data of `e` at `data_offset` into `take`
// as stream_data does, without checking their checksum: `*sums` gives it,
// and the sizes, once the stream ended (`*whole`).
bool ZipReader::inflate_run(const ZipCentralEntry &e, std::uint64_t data_offset, std::uint64_t in_total,
			    const std::function<bool(std::string_view)> &take, bool *whole, InflateSums *sums)
{
	const std::string what = e.what;
	const std::uint64_t end = data_offset + in_total;
	uLong crc = crc32(0, nullptr, 0);
	std::uint64_t at = data_offset;
	InflateArena arena;
	z_stream z{};
	z.zalloc = arena_alloc;
	z.zfree = arena_free;
	z.opaque = &arena;
	if (inflateInit2(&z, -15) != Z_OK)
		return fail("out of memory");
	const InflateEnd ender{&z};
	unsigned char first[first_data_chunk];
	std::unique_ptr<unsigned char[]> later;
	int r = Z_OK;
	// Output may wait in the stream's state after the last input is in.
	bool full = false;
	// Counted here: zlib's own totals are 32 bits wide on some systems.
	std::uint64_t in = 0, out_total = 0;
	while (r != Z_STREAM_END) {
		if (z.avail_in == 0 && !full) {
			if (at == end)
				break;
			const unsigned char *p = nullptr;
			std::size_t n = 0;
			if (!next_block(&at, end, &p, &n))
				return false;
			z.next_in = const_cast<unsigned char *>(p);
			z.avail_in = static_cast<uInt>(n);
		}
		if (out_total != 0 && !later)
			later = std::make_unique_for_overwrite<unsigned char[]>(data_chunk);
		unsigned char *const out = later ? later.get() : first;
		const std::size_t room = later ? data_chunk : first_data_chunk;
		z.next_out = out;
		z.avail_out = static_cast<uInt>(room);
		const uInt in_before = z.avail_in;
		// Z_FINISH: a stream that ends within this call gets no window,
		// one that does not goes on as with Z_NO_FLUSH (zlib.h, inflate),
		// Z_BUF_ERROR for Z_OK.
		r = inflate(&z, Z_FINISH);
		if (r == Z_MEM_ERROR)
			return fail("out of memory");
		if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
			return damaged(what + " does not inflate: " + (z.msg ? z.msg : "bad data"));
		in += in_before - z.avail_in;
		const std::size_t have = room - z.avail_out;
		out_total += have;
		full = z.avail_out == 0;
		if (have != 0 && !take(chars(out, have)))
			return true;
		crc = crc32(crc, out, static_cast<uInt>(have));
	}
	if (r != Z_STREAM_END)
		return in_total < e.compressed_size || damaged(what + "'s data cut short");
	*whole = true;
	sums->in = in;
	sums->out = out_total;
	sums->crc = static_cast<std::uint32_t>(crc);
	return true;
}

namespace {

// Whether the 4 bytes at `p` are the signature of a record that may follow
// the last local file header and its data: of the central directory, the
// ZIP64 end records, the end record, a digital signature or the archive
// extra data record.
bool ends_local_headers(const unsigned char *p)
{
	return has_signature(p, 1, 2) || has_signature(p, 6, 6) || has_signature(p, 6, 7) ||
	       has_signature(p, 5, 6) || has_signature(p, 5, 5) || has_signature(p, 6, 8);
}

} // namespace

// Reads the record at `at` of a walk of local headers: a local header into
// `*w` (`*found` set), or else how the walk ends there (`*end`). Returns
// false when the bytes there are no ZIP record, or a read failed.
bool ZipReader::walked_header(std::uint64_t at, ZipWalkedEntry *w, bool *found, ZipWalkEnd *end)
{
	*found = false;
	const std::uint64_t file_size = src_.size();
	const unsigned char *h = nullptr;
	const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(file_size - at, zip_local_header_size));
	if (!window(directory_block_, directory_block_size, at, have, file_size, &h))
		return false;
	*end = ZipWalkEnd::cut_short;
	if (have < 4 || !has_signature(h, 3, 4)) {
		if (have < 4 && std::memcmp(h, "PK\3\4", have) == 0)
			return true;
		*end = ZipWalkEnd::complete;
		return (have >= 4 && ends_local_headers(h)) || damaged("no end of central directory record");
	}
	if (have < zip_local_header_size)
		return true;
	const std::size_t name_len = le16(h + 26), extra_len = le16(h + 28);
	const std::size_t whole_header = zip_local_header_size + name_len + extra_len;
	const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file_size - at, whole_header));
	if (!window(directory_block_, directory_block_size, at, want, file_size, &h))
		return false;
	*w = ZipWalkedEntry{};
	w->entry.what = "an entry";
	w->entry.flags = le16(h + 6);
	w->entry.method = le16(h + 8);
	w->entry.crc = le32(h + 14);
	w->entry.compressed_size = le32(h + 18);
	w->entry.size = le32(h + 22);
	w->entry.name_len = name_len;
	w->entry.extra_len = extra_len;
	w->name = chars(h + zip_local_header_size, std::min(name_len, want - zip_local_header_size));
	w->extra = chars(h + zip_local_header_size + w->name.size(), want - zip_local_header_size - w->name.size());
	w->cut = want < whole_header;
	w->descriptor = (w->entry.flags & 8) != 0;
	apply_zip64_extra(reinterpret_cast<const unsigned char *>(w->extra.data()), w->extra.size(), &w->entry);
	w->entry.local_offset = at;
	w->data_offset = at + whole_header;
	*found = true;
	return true;
}

bool ZipReader::walk_local_headers(
    const std::function<bool(ZipWalkedEntry &, std::function<bool(std::string_view)> *)> &visit,
    ZipWalkEnd *end)
{
	*end = ZipWalkEnd::stopped;
	const std::uint64_t file_size = src_.size();
	const int first_read = reads_;
	const auto budget = [&] {
		return static_cast<std::uint64_t>(max_walk_reads - std::min(max_walk_reads, reads_ - first_read)) *
		       directory_block_size;
	};
	std::uint64_t entries = 0;
	for (std::uint64_t at = 0;;) {
		if (reads_ - first_read > max_walk_reads)
			return damaged("no end of central directory record, and its local headers take over 256 "
				       "reads; the rest is not checked");
		if (at == file_size) {
			*end = ZipWalkEnd::complete;
			return true;
		}
		ZipWalkedEntry w;
		bool found = false;
		if (!walked_header(at, &w, &found, end))
			return false;
		if (!found)
			return true;
		if (++entries > max_walk_entries)
			return damaged("no end of central directory record, and over 65536 local headers; the rest "
				       "is not checked");
		*end = ZipWalkEnd::stopped;
		std::function<bool(std::string_view)> take;
		if (!visit(w, &take))
			return true;
		if (w.cut) {
			*end = ZipWalkEnd::cut_short;
			return true;
		}
		if (!(w.descriptor ? walk_descriptor(w, take, budget(), &at, end) : walk_sized(w, take, budget(), &at, end)))
			return false;
		if (*end != ZipWalkEnd::complete)
			return true;
	}
}

// Moves `*next` past the data of the walked entry `w`, whose header gives
// their size, streamed into `take` when it is set, within `budget` bytes;
// `*end` as walk_descriptor.
bool ZipReader::walk_sized(const ZipWalkedEntry &w, const std::function<bool(std::string_view)> &take,
			   std::uint64_t budget, std::uint64_t *next, ZipWalkEnd *end)
{
	*end = ZipWalkEnd::stopped;
	const std::uint64_t left = src_.size() - w.data_offset;
	if (take) {
		bool stopped = false, whole = false;
		const auto give = [&](std::string_view chunk) { return (stopped = !take(chunk)) == false; };
		if (!stream_data(w.entry, w.data_offset, std::min(left, budget), give, &whole))
			return false;
		if (stopped)
			return true;
		if (!whole && w.entry.compressed_size <= left)
			return damaged("no end of central directory record, and its local headers take over 256 "
				       "reads; the rest is not checked");
	}
	if (w.entry.compressed_size > left) {
		*end = ZipWalkEnd::cut_short;
		return true;
	}
	*next = w.data_offset + w.entry.compressed_size;
	*end = ZipWalkEnd::complete;
	return true;
}

// Moves `*next` past the data and data descriptor of the walked entry `w`,
// its data inflated into `take` (when set) to find their end, within
// `budget` bytes of them; `*end` is complete when the walk goes on, or says
// why it ends.
bool ZipReader::walk_descriptor(const ZipWalkedEntry &w, const std::function<bool(std::string_view)> &take,
				std::uint64_t budget, std::uint64_t *next, ZipWalkEnd *end)
{
	*end = ZipWalkEnd::stopped;
	if (w.entry.method != 8) {
		if (take)
			return damaged("no end of central directory record, and " + std::string(w.entry.what) +
				       " is stored with a data descriptor, which only the directory reads by");
		return search_descriptor(w, budget, next, end);
	}
	const std::uint64_t left = src_.size() - w.data_offset;
	ZipCentralEntry e = w.entry;
	// Its sizes are the descriptor's: the stream alone tells where it ends.
	e.compressed_size = std::numeric_limits<std::uint64_t>::max();
	bool stopped = false, whole = false;
	const auto give = [&](std::string_view chunk) { return (stopped = take && !take(chunk)) == false; };
	InflateSums sums;
	if (!inflate_run(e, w.data_offset, std::min(left, budget), give, &whole, &sums))
		return false;
	if (stopped)
		return true;
	if (!whole) {
		if (left > budget)
			return damaged("no end of central directory record, and its local headers take over 256 "
				       "reads; the rest is not checked");
		*end = ZipWalkEnd::cut_short;
		return true;
	}
	return read_descriptor(w, sums, next, end);
}

// Sets `*matches` to whether a data descriptor with its signature stands at
// `at` after the data of `w`, that many bytes of them stored, of checksum
// `crc` when stored, and a record or the end of the file follows it, then
// `*next`.
bool ZipReader::descriptor_at(const ZipWalkedEntry &w, std::uint64_t at, std::uint32_t crc, std::uint64_t *next,
			      bool *matches)
{
	*matches = false;
	const std::uint64_t file_size = src_.size();
	const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(file_size - at, 4 + 4 + 16 + 4));
	const unsigned char *d = nullptr;
	if (!window(directory_block_, directory_block_size, at, have, file_size, &d))
		return false;
	const std::uint64_t stored_len = at - w.data_offset;
	for (const bool wide : {false, true}) {
		const std::size_t len = 4 + 4 + (wide ? 16 : 8);
		if (have < len)
			continue;
		const std::uint64_t stored = wide ? le64(d + 8) : le32(d + 8);
		const std::uint64_t size = wide ? le64(d + 16) : le32(d + 12);
		if (stored != stored_len || (w.entry.method == 0 && (size != stored || le32(d + 4) != crc)))
			continue;
		const std::size_t after = have - len;
		if (at + len != file_size && (after < 4 || (!has_signature(d + len, 3, 4) && !ends_local_headers(d + len))))
			continue;
		*next = at + len;
		*matches = true;
		return true;
	}
	return true;
}

// Moves `*next` past the data and descriptor of the walked entry `w`,
// stored or of a method not inflated here, by the first descriptor that
// descriptor_at finds within `budget` bytes; `*end` as walk_descriptor.
bool ZipReader::search_descriptor(const ZipWalkedEntry &w, std::uint64_t budget, std::uint64_t *next,
				  ZipWalkEnd *end)
{
	const std::uint64_t file_size = src_.size();
	const std::uint64_t limit = w.data_offset + std::min(budget, file_size - w.data_offset);
	// The checksum of the data from their start as far as `summed`.
	uLong crc = crc32(0, nullptr, 0);
	std::uint64_t summed = w.data_offset;
	for (std::uint64_t at = w.data_offset; limit - at >= 4;) {
		const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limit - at, data_block_size));
		const unsigned char *p = nullptr;
		if (!window(data_block_, data_block_size, at, n, at + n, &p))
			return false;
		for (const unsigned char *q = p; (q = next_signature(q, p + n, 7, 8)) != p + n; ++q) {
			const std::uint64_t pos = at + static_cast<std::uint64_t>(q - p);
			crc = crc32(crc, p + (summed - at), static_cast<uInt>(pos - summed));
			summed = pos;
			bool matches = false;
			// The descriptor's window may take the place of the block's.
			if (!descriptor_at(w, pos, static_cast<std::uint32_t>(crc), next, &matches))
				return false;
			if (matches) {
				*end = ZipWalkEnd::complete;
				return true;
			}
			if (!window(data_block_, data_block_size, at, n, at + n, &p))
				return false;
			q = p + (pos - at);
		}
		// A signature across the blocks' edge is found in the next one.
		const std::uint64_t step = n > 3 ? n - 3 : n;
		crc = crc32(crc, p + (summed - at), static_cast<uInt>(at + step - summed));
		summed = at + step;
		at += step;
		if (n <= 3)
			break;
	}
	if (limit < file_size)
		return damaged("no end of central directory record, and its local headers take over 256 "
			       "reads; the rest is not checked");
	*end = ZipWalkEnd::cut_short;
	return true;
}

// Reads the data descriptor after the data of `w`, which inflated as `sums`
// say, and moves `*next` past it: with its signature or without, its sizes
// of 4 bytes or, as after a local ZIP64 field, of 8, whichever form agrees
// with the data.
bool ZipReader::read_descriptor(const ZipWalkedEntry &w, const InflateSums &sums, std::uint64_t *next,
				ZipWalkEnd *end)
{
	constexpr std::size_t longest = 4 + 4 + 16, shortest = 4 + 8;
	const std::uint64_t at = w.data_offset + sums.in;
	const std::uint64_t file_size = src_.size();
	const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(file_size - at, longest));
	const unsigned char *d = nullptr;
	if (!window(directory_block_, directory_block_size, at, have, file_size, &d))
		return false;
	const bool wide_first = zip_extra_has(w.extra, 1);
	for (const bool signed_form : {true, false})
		for (const bool wide : {wide_first, !wide_first}) {
			const std::size_t len = (signed_form ? 4 : 0) + 4 + (wide ? 16 : 8);
			if (have < len || (signed_form && !has_signature(d, 7, 8)))
				continue;
			const unsigned char *q = d + (signed_form ? 4 : 0);
			const std::uint64_t stored = wide ? le64(q + 4) : le32(q + 4);
			const std::uint64_t size = wide ? le64(q + 12) : le32(q + 8);
			if (le32(q) != sums.crc || stored != sums.in || size != sums.out)
				continue;
			*next = at + len;
			*end = ZipWalkEnd::complete;
			return true;
		}
	if (have < shortest) {
		*end = ZipWalkEnd::cut_short;
		return true;
	}
	return damaged(std::string(w.entry.what) + "'s data descriptor does not match its data");
}
