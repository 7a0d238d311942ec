// The ZIP side of the structural check: the first local file header from the
// head and, for an OpenDocument package, its end records, central directory
// and manifest, with no read for bytes already in memory.
#include "formats/zip.h"

#include "formats/little_endian.h"
#include "formats/odf.h"
#include "formats/verdict.h"
#include "platform/error_text.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t eocd_size = 22;
constexpr std::size_t max_comment = 65535;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_eocd_size = 56;

// Caps on what one package may make the check read or hold.
constexpr std::uint64_t max_central_directory = 16u << 20;
constexpr std::size_t max_manifest = 4u << 20;
// Deflate grows no data by more than a few bytes in 32 KiB, so this much of
// a stream gives more than max_manifest unless the stream ends first.
constexpr std::size_t max_manifest_input = 8u << 20;
// Read past the manifest's data as the central directory places it, for a
// local extra field longer than the central one, so that one read serves.
constexpr std::size_t local_slack = 256;

constexpr std::string_view odf_media_type = "application/vnd.oasis.opendocument.";
constexpr std::string_view manifest_name = "META-INF/manifest.xml";

bool has_signature(const unsigned char *p, unsigned char a, unsigned char b)
{
	return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

Classification damaged(std::string_view what)
{
	return error_of("damaged ZIP package: " + std::string(what));
}

// Bytes of the file at their offsets: the head, and whatever has been read,
// so that a range already in memory costs no second read.
class Window {
public:
	Window(ByteSource &src, const unsigned char *head, std::size_t head_len)
	    : src_(src), head_(head),
	      head_len_(static_cast<std::size_t>(std::min<std::uint64_t>(head_len, src.size())))
	{
	}

	// Points `*out` at the `n` bytes at `offset`, which the caller has made
	// sure lie within the file, reading them unless they are in memory.
	// Returns false with `*failure` set when the read fails or comes short.
	bool get(std::uint64_t offset, std::size_t n, const unsigned char **out,
		 Classification *failure)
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
		Piece &p = pieces_.emplace_back();
		p.offset = offset;
		// Filled by the read: no zeros first.
		p.bytes = std::make_unique_for_overwrite<unsigned char[]>(n);
		p.size = n;
		const long long got = src_.read(offset, p.bytes.get(), n);
		if (got < 0) {
			*failure = error_of(error_text(errno));
			return false;
		}
		if (static_cast<std::size_t>(got) != n) {
			*failure = damaged("file shrank while being checked");
			return false;
		}
		*out = p.bytes.get();
		return true;
	}

private:
	struct Piece {
		std::uint64_t offset = 0;
		std::size_t size = 0;
		std::unique_ptr<unsigned char[]> bytes;
	};

	ByteSource &src_;
	const unsigned char *head_;
	std::size_t head_len_;
	// A list, so that the bytes of a piece stay where they are.
	std::list<Piece> pieces_;
};

// Whether the first local header in `head` is a stored "mimetype" entry
// whose data, within the head, begins with an OpenDocument media type.
bool is_odf(const unsigned char *head, std::size_t head_len)
{
	const std::uint16_t flags = le16(head + 6);
	const std::uint16_t method = le16(head + 8);
	const std::uint32_t stored_size = le32(head + 18);
	const std::size_t name_len = le16(head + 26);
	const std::size_t data = local_header_size + name_len + le16(head + 28);
	if (method != 0 ||
	    std::string_view(reinterpret_cast<const char *>(head + local_header_size),
			     std::min(name_len, head_len - local_header_size)) != "mimetype")
		return false;
	// With a data descriptor or ZIP64 sizes the local size says nothing.
	if ((flags & 8) == 0 && stored_size != 0xFFFFFFFF && stored_size < odf_media_type.size())
		return false;
	return data <= head_len && head_len - data >= odf_media_type.size() &&
	       std::string_view(reinterpret_cast<const char *>(head + data),
				odf_media_type.size()) == odf_media_type;
}

// Where the central directory lies, from the end records.
struct Directory {
	std::uint64_t offset = 0;
	std::uint64_t size = 0;
	// Where the end records begin, which the directory must end before.
	std::uint64_t end_records = 0;
};

// Finds the end of central directory record in the tail of the file, and
// the ZIP64 record when a locator stands before it.
bool find_directory(Window &w, std::uint64_t file_size, Directory *dir, Classification *failure)
{
	if (file_size < eocd_size) {
		*failure = damaged("no end of central directory record");
		return false;
	}
	// The tail also takes the ZIP64 locator and record that stand before
	// the end record of a package with the longest comment, so that one
	// read finds all three.
	const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(
	    file_size, eocd_size + max_comment + zip64_locator_size + zip64_eocd_size));
	const std::uint64_t tail_start = file_size - tail_len;
	const unsigned char *tail;
	if (!w.get(tail_start, tail_len, &tail, failure))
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
	if (found == tail_len) {
		*failure = damaged("no end of central directory record");
		return false;
	}
	const unsigned char *eocd = tail + found;
	const std::uint64_t eocd_offset = tail_start + found;
	dir->size = le32(eocd + 12);
	dir->offset = le32(eocd + 16);
	dir->end_records = eocd_offset;

	if (eocd_offset < zip64_locator_size)
		return true;
	const unsigned char *locator;
	if (!w.get(eocd_offset - zip64_locator_size, zip64_locator_size, &locator, failure))
		return false;
	if (!has_signature(locator, 6, 7))
		return true;
	const std::uint64_t record_offset = le64(locator + 8);
	if (record_offset > eocd_offset - zip64_locator_size ||
	    eocd_offset - zip64_locator_size - record_offset < zip64_eocd_size) {
		*failure = damaged("ZIP64 end of central directory record outside the file");
		return false;
	}
	const unsigned char *record;
	if (!w.get(record_offset, zip64_eocd_size, &record, failure))
		return false;
	if (!has_signature(record, 6, 6)) {
		*failure = damaged("no ZIP64 end of central directory record");
		return false;
	}
	dir->size = le64(record + 40);
	dir->offset = le64(record + 48);
	dir->end_records = record_offset;
	return true;
}

// The manifest's entry as the central directory gives it.
struct Entry {
	std::uint16_t flags = 0;
	std::uint16_t method = 0;
	std::uint32_t crc = 0;
	std::uint64_t compressed_size = 0;
	std::uint64_t size = 0;
	std::uint64_t local_offset = 0;
	std::size_t name_len = 0;
	std::size_t extra_len = 0;
};

// Takes the 64-bit values that the ZIP64 extra field holds for the fields
// of `e` that are saturated, in their order: size, compressed size, offset.
bool apply_zip64_extra(const unsigned char *extra, std::size_t len, Entry *e)
{
	std::uint64_t *const fields[3] = {&e->size, &e->compressed_size, &e->local_offset};
	std::uint64_t *wanted[3];
	std::size_t n = 0;
	for (std::uint64_t *v : fields)
		if (*v == 0xFFFFFFFF)
			wanted[n++] = v;
	if (n == 0)
		return true;
	for (std::size_t at = 0; at + 4 <= len;) {
		const std::size_t id = le16(extra + at), field_len = le16(extra + at + 2);
		at += 4;
		if (field_len > len - at)
			break;
		if (id == 1) {
			if (field_len < 8 * n)
				return false;
			for (std::size_t k = 0; k < n; ++k)
				*wanted[k] = le64(extra + at + 8 * k);
			return true;
		}
		at += field_len;
	}
	return false;
}

// Looks in the central directory `cd` of `size` bytes for the manifest's
// entry. Returns false with `*failure` set when the directory is damaged
// before the manifest is found; `*found` says whether it was.
bool find_manifest(const unsigned char *cd, std::size_t size, Entry *e, bool *found,
		   Classification *failure)
{
	*found = false;
	for (std::size_t at = 0; at < size;) {
		if (size - at < central_header_size) {
			*failure = damaged("central directory cut short");
			return false;
		}
		const unsigned char *h = cd + at;
		if (!has_signature(h, 1, 2)) {
			*failure = damaged("bad central directory entry");
			return false;
		}
		const std::size_t name_len = le16(h + 28), extra_len = le16(h + 30);
		const std::size_t len = central_header_size + name_len + extra_len + le16(h + 32);
		if (size - at < len) {
			*failure = damaged("central directory cut short");
			return false;
		}
		if (std::string_view(reinterpret_cast<const char *>(h + central_header_size),
				     name_len) == manifest_name) {
			e->flags = le16(h + 8);
			e->method = le16(h + 10);
			e->crc = le32(h + 16);
			e->compressed_size = le32(h + 20);
			e->size = le32(h + 24);
			e->local_offset = le32(h + 42);
			e->name_len = name_len;
			e->extra_len = extra_len;
			if (!apply_zip64_extra(h + central_header_size + name_len, extra_len, e)) {
				*failure = damaged("manifest's ZIP64 sizes missing");
				return false;
			}
			*found = true;
			return true;
		}
		at += len;
	}
	return true;
}

// Inflates the raw deflate stream `in` into `*out`, at most max_manifest + 1
// bytes of it, and says in `*ended` whether the stream ended, in
// `*declared` whether what came out declares encryption before its end.
// `expected` is the size the central directory gives, the room first made.
// Returns false with `*failure` set when the stream is bad.
bool inflate_manifest(const unsigned char *in, std::size_t in_len, std::uint64_t expected,
		      std::string *out, bool *ended, bool *declared, Classification *failure)
{
	// Encryption shows on the first entries after the package's own, so the
	// first piece inflated is looked at before the rest is.
	constexpr std::size_t first_piece = 2048;
	z_stream z{};
	if (inflateInit2(&z, -15) != Z_OK) {
		*failure = error_of("out of memory");
		return false;
	}
	z.next_in = const_cast<unsigned char *>(in);
	z.avail_in = static_cast<uInt>(in_len);
	// Inflating to the finish in one call needs no window of zlib's own,
	// the largest cost of a small manifest.
	out->resize(static_cast<std::size_t>(
	    std::clamp<std::uint64_t>(expected + 1, 256, max_manifest + 1)));
	std::size_t room = std::min(out->size(), first_piece), have = 0;
	*declared = false;
	int r;
	for (;;) {
		z.next_out = reinterpret_cast<unsigned char *>(out->data() + have);
		z.avail_out = static_cast<uInt>(room - have);
		r = inflate(&z, Z_FINISH);
		have = room - z.avail_out;
		// Ended, bad, out of input, or at the cap: no more room helps.
		if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR) || z.avail_out != 0 ||
		    have > max_manifest)
			break;
		if (have == first_piece && manifest_declares_encryption(std::string_view(*out).substr(0, have))) {
			*declared = true;
			break;
		}
		if (room == out->size())
			out->resize(std::min(out->size() * 2, max_manifest + 1));
		room = out->size();
	}
	*ended = r == Z_STREAM_END;
	if (r == Z_MEM_ERROR)
		*failure = error_of("out of memory");
	else if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
		*failure = damaged(std::string("manifest does not inflate: ") +
				   (z.msg ? z.msg : "bad data"));
	inflateEnd(&z);
	out->resize(have);
	return r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR;
}

// The verdict on a package whose first entry says OpenDocument.
Classification classify_odf(ByteSource &src, Window &w)
{
	const std::uint64_t file_size = src.size();
	Classification failure;
	Directory dir;
	if (!find_directory(w, file_size, &dir, &failure))
		return failure;
	if (dir.offset > dir.end_records || dir.size > dir.end_records - dir.offset)
		return damaged(dir.offset > file_size || dir.size > file_size - dir.offset
				   ? "central directory outside the file"
				   : "central directory overlaps its end record");
	if (dir.size > max_central_directory)
		return error_of("ZIP package's central directory is over 16 MiB");
	const unsigned char *cd;
	if (!w.get(dir.offset, static_cast<std::size_t>(dir.size), &cd, &failure))
		return failure;

	Entry e;
	bool found;
	if (!find_manifest(cd, static_cast<std::size_t>(dir.size), &e, &found, &failure))
		return failure;
	// A package without a manifest declares no encryption.
	if (!found)
		return {};
	// The ZIP format's own scheme hides the manifest: the package is
	// encrypted, if not in the OpenDocument way.
	if (e.flags & 1)
		return encrypted_as("zip");
	if (e.method != 0 && e.method != 8)
		return error_of("OpenDocument manifest compressed by unsupported method " +
			     std::to_string(e.method));

	if (e.local_offset > file_size || file_size - e.local_offset < local_header_size)
		return damaged("manifest's local file header outside the file");
	const std::size_t cap = e.method == 0 ? max_manifest : max_manifest_input;
	const std::size_t wanted =
	    static_cast<std::size_t>(std::min<std::uint64_t>(e.compressed_size, cap));
	const std::size_t guess = static_cast<std::size_t>(std::min<std::uint64_t>(
	    file_size - e.local_offset,
	    local_header_size + e.name_len + e.extra_len + wanted + local_slack));
	const unsigned char *local;
	if (!w.get(e.local_offset, guess, &local, &failure))
		return failure;
	if (!has_signature(local, 3, 4))
		return damaged("manifest's local file header not found");
	const std::uint64_t data_offset =
	    e.local_offset + local_header_size + le16(local + 26) + le16(local + 28);
	if (data_offset > file_size || e.compressed_size > file_size - data_offset)
		return damaged("manifest's data leaves the file");
	const unsigned char *data;
	if (data_offset + wanted <= e.local_offset + guess)
		data = local + (data_offset - e.local_offset);
	else if (!w.get(data_offset, wanted, &data, &failure))
		return failure;

	std::string text;
	bool whole;
	if (e.method == 0) {
		text.assign(reinterpret_cast<const char *>(data), wanted);
		whole = wanted == e.compressed_size;
	} else {
		bool declared;
		if (!inflate_manifest(data, wanted, e.size, &text, &whole, &declared, &failure))
			return failure;
		if (declared)
			return encrypted_as("odf");
		if (!whole && text.size() <= max_manifest && wanted == e.compressed_size)
			return damaged("manifest's data cut short");
	}
	if (whole && crc32(0, reinterpret_cast<const Bytef *>(text.data()),
			   static_cast<uInt>(text.size())) != e.crc)
		return damaged("manifest's checksum does not match");
	// A manifest past the cap is checked as far as the cap: office programs
	// give every file entry but the first few its encryption data, so an
	// encrypted package shows it early; one that shows none by then is not
	// known to be regular.
	if (text.size() > max_manifest)
		text.resize(max_manifest);
	if (manifest_declares_encryption(text))
		return encrypted_as("odf");
	if (!whole)
		return error_of("OpenDocument manifest is over 4 MiB and names no encryption in its "
			     "first 4 MiB");
	return {};
}

} // namespace

Classification classify_zip(ByteSource &src, const unsigned char *head, std::size_t head_len)
{
	if (head_len < local_header_size)
		return damaged("first local file header cut short");
	if (le16(head + 6) & 1)
		return encrypted_as("zip");
	// Any other package, OOXML among them, declares no encryption that its
	// ZIP structure shows.
	if (!is_odf(head, head_len))
		return {};
	Window w(src, head, head_len);
	return classify_odf(src, w);
}
