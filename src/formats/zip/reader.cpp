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

// The first local file header signature in [p, end), or `end`.
const unsigned char *next_local_signature(const unsigned char *p, const unsigned char *end)
{
	while (end - p >= 4) {
		const void *at = std::memchr(p, 'P', static_cast<std::size_t>(end - p - 3));
		if (at == nullptr)
			break;
		p = static_cast<const unsigned char *>(at);
		if (has_signature(p, 3, 4))
			return p;
		++p;
	}
	return end;
}

std::string_view chars(const unsigned char *p, std::size_t n)
{
	return {reinterpret_cast<const char *>(p), n};
}

// Takes the 64-bit values that the ZIP64 extra field holds for the fields
// of `e` that are saturated, in their order: size, compressed size, offset.
// A field the extra field lacks (no ZIP64 record, or one too short for all)
// keeps its 32-bit value, as 7-Zip reads it: its listing shows such entries,
// and a check that the data lie in the file follows wherever they are used.
void apply_zip64_extra(const unsigned char *extra, std::size_t len, ZipCentralEntry *e)
{
	std::uint64_t *const fields[3] = {&e->size, &e->compressed_size, &e->local_offset};
	std::uint64_t *wanted[3];
	std::size_t n = 0;
	for (std::uint64_t *v : fields)
		if (*v == 0xFFFFFFFF)
			wanted[n++] = v;
	if (n == 0)
		return;
	for (std::size_t at = 0; at + 4 <= len;) {
		const std::size_t id = le16(extra + at), field_len = le16(extra + at + 2);
		at += 4;
		if (field_len > len - at)
			return;
		if (id == 1) {
			for (std::size_t k = 0; k < n && 8 * (k + 1) <= field_len; ++k)
				*wanted[k] = le64(extra + at + 8 * k);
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
	if (block.bytes && offset >= block.offset && offset - block.offset + n <= block.size) {
		*out = block.bytes.get() + (offset - block.offset);
		return true;
	}
	if (!block.bytes)
		block.bytes = std::make_unique_for_overwrite<unsigned char[]>(capacity);
	const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, capacity));
	block.size = 0;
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

// Finds the end of central directory record in the tail of the file, and
// the ZIP64 record when a locator stands before it, once.
bool ZipReader::find_directory()
{
	if (have_directory_)
		return true;
	const std::uint64_t file_size = src_.size();
	if (file_size < eocd_size)
		return damaged("no end of central directory record");
	// The tail also takes the ZIP64 locator and record that stand before
	// the end record of a package with the longest comment, so that one
	// read finds all three.
	const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(
	    file_size, eocd_size + max_comment + zip64_locator_size + zip64_eocd_size));
	const std::uint64_t tail_start = file_size - tail_len;
	const unsigned char *tail = nullptr;
	if (!get(tail_start, tail_len, &tail))
		return false;

	// The record whose comment ends the file wins; failing that, as after
	// bytes appended to the package, the last one whose comment fits.
	std::size_t found = tail_len, fits = tail_len;
	const std::size_t lowest = tail_len - std::min(tail_len, eocd_size + max_comment);
	for (std::size_t p = tail_len - eocd_size + 1; p-- > lowest;) {
		if (!has_signature(tail + p, 5, 6))
			continue;
		const std::size_t end = p + eocd_size + le16(tail + p + 20);
		if (end == tail_len) {
			found = p;
			break;
		}
		if (end < tail_len && fits == tail_len)
			fits = p;
	}
	if (found == tail_len)
		found = fits;
	if (found == tail_len)
		return damaged("no end of central directory record");
	const unsigned char *eocd = tail + found;
	dir_.size = le32(eocd + 12);
	dir_.offset = le32(eocd + 16);
	dir_.end_records = tail_start + found;
	if (!find_zip64_directory(tail_start + found))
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

// Takes the directory's place from the ZIP64 record when a locator stands
// before the end record at `eocd_offset`.
bool ZipReader::find_zip64_directory(std::uint64_t eocd_offset)
{
	if (eocd_offset < zip64_locator_size)
		return true;
	const unsigned char *locator = nullptr;
	if (!get(eocd_offset - zip64_locator_size, zip64_locator_size, &locator))
		return false;
	if (!has_signature(locator, 6, 7))
		return true;
	const std::uint64_t record_offset = le64(locator + 8);
	if (record_offset > eocd_offset - zip64_locator_size ||
	    eocd_offset - zip64_locator_size - record_offset < zip64_eocd_size)
		return damaged("ZIP64 end of central directory record outside the file");
	const unsigned char *record = nullptr;
	if (!get(record_offset, zip64_eocd_size, &record))
		return false;
	if (!has_signature(record, 6, 6))
		return damaged("no ZIP64 end of central directory record");
	dir_.size = le64(record + 40);
	dir_.offset = le64(record + 48);
	dir_.end_records = record_offset;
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
		e.name_len = name_len;
		e.extra_len = extra_len;
		const unsigned char *extra = h + central_header_size + name_len;
		apply_zip64_extra(extra, extra_len, &e);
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
		if (z.total_out != 0 && !later)
			later = std::make_unique_for_overwrite<unsigned char[]>(data_chunk);
		unsigned char *const out = later ? later.get() : first;
		const std::size_t room = later ? data_chunk : first_data_chunk;
		z.next_out = out;
		z.avail_out = static_cast<uInt>(room);
		// Z_FINISH: a stream that ends within this call gets no window,
		// one that does not goes on as with Z_NO_FLUSH (zlib.h, inflate),
		// Z_BUF_ERROR for Z_OK.
		r = inflate(&z, Z_FINISH);
		if (r == Z_MEM_ERROR)
			return fail("out of memory");
		if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
			return damaged(what + " does not inflate: " + (z.msg ? z.msg : "bad data"));
		const std::size_t have = room - z.avail_out;
		full = z.avail_out == 0;
		if (have != 0 && !take(chars(out, have)))
			return true;
		crc = crc32(crc, out, static_cast<uInt>(have));
	}
	if (r != Z_STREAM_END)
		return in_total < e.compressed_size || damaged(what + "'s data cut short");
	*whole = true;
	return crc == e.crc || damaged(what + "'s checksum does not match");
}
