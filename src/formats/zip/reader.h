// The reader of ZIP packages and archives: the local file headers within a
// file's head, the end records, the central directory streamed in blocks and
// the data of one entry streamed in chunks, read from a ByteSource with no
// second read for bytes already in memory and bounded memory whatever the
// file says.
#ifndef ENCCHECK_ZIP_H
#define ENCCHECK_ZIP_H

#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

// Bytes of a local file header before its name.
constexpr std::size_t zip_local_header_size = 30;

// The compression method of an entry encrypted with AES (WinZip's AE-1 and
// AE-2), whose extra field 0x9901 gives the real method and the key size.
constexpr std::uint16_t zip_method_aes = 99;

// Returns whether the `n` bytes at `head` start with the signature of a
// local file header, "PK\3\4", as every ZIP package does.
// Example: the head of a compound file gives false.
bool is_zip_signature(const unsigned char *head, std::size_t n);

// Returns whether the extra field `extra` holds a record of id `id`.
// Example: zip_extra_has(extra, 0x9901) on an entry that 7-Zip encrypted with
// AES gives true.
bool zip_extra_has(std::string_view extra, std::uint16_t id);

// An entry as a local file header gives it.
struct ZipLocalEntry {
	std::uint16_t flags = 0;
	std::uint16_t method = 0;
	// The size of its data as stored; with a data descriptor or ZIP64 sizes
	// it says nothing.
	std::uint32_t stored_size = 0;
	// Its name and extra field, as far as they lie within the bytes given.
	std::string_view name;
	std::string_view extra;
	// The offset of its data, past the name and the extra field.
	std::size_t data_offset = 0;
	// Whether it was found by its signature alone, past an entry whose end
	// could not be told: the bytes there may be data that look like one.
	bool searched = false;
};

// Reads the local file header that opens the `head_len` bytes at `head` into
// `*entry`, which points into `head`. Returns false when they are too few for
// a local file header.
// Example: the head of an .odt gives the stored entry "mimetype".
bool zip_first_entry(const unsigned char *head, std::size_t head_len, ZipLocalEntry *entry);

// Calls `visit` on each local file header of the `head_len` bytes at `head`
// in order, from the first, as long as each one's header, name and extra
// field lie whole within them. After an entry whose data end cannot be told
// from its header (a data descriptor follows them), it visits each local
// file header signature that follows within them, marked `searched`: what
// inflating the data would find costs more than the rest of a check. A
// false answer of `visit` stops the walk. Reads nothing.
// Example: the head of a .docx that LibreOffice wrote visits "_rels/.rels",
// "docProps/core.xml" and the others that lie whole within it.
void zip_local_headers(const unsigned char *head, std::size_t head_len,
		       const std::function<bool(const ZipLocalEntry &)> &visit);

// An entry as the central directory gives it, ZIP64 sizes applied.
struct ZipCentralEntry {
	// Names the entry in reasons.
	const char *what = "";
	std::uint16_t flags = 0;
	std::uint16_t method = 0;
	std::uint32_t crc = 0;
	std::uint64_t compressed_size = 0;
	std::uint64_t size = 0;
	std::uint64_t local_offset = 0;
	std::size_t name_len = 0;
	std::size_t extra_len = 0;
};

// A reader of one ZIP package in a ByteSource. Every method that can fail
// returns false and leaves the failure in failure(): damage with its reason,
// "damaged ZIP package: no end of central directory record" and the like,
// or the errno of a read the source refused, as a Status (platform/status.h)
// whose text() the caller gives. It holds at most a few hundred KiB, whatever
// the file says.
class ZipReader {
public:
	// The most of a central directory that the reader walks: a package
	// whose directory is larger is an error. The directory is read in blocks,
	// so this bounds the work, not the memory.
	static constexpr std::uint64_t max_central_directory = 64u << 20;

	// Reads the package in `src`, whose first `head_len` bytes the caller has
	// read into `head`; bytes within them cost no read. `head` must stay
	// valid as long as the reader.
	ZipReader(ByteSource &src, const unsigned char *head, std::size_t head_len);

	// Calls `visit` on each entry of the central directory in its order,
	// with the entry, its name and its extra field, which stay valid only
	// during the call; a false answer stops the walk. Returns false when the
	// end records or the directory are damaged or a read failed.
	// Example: for_each_entry on an .odt visits "mimetype" first.
	bool for_each_entry(const std::function<bool(const ZipCentralEntry &, std::string_view name,
						     std::string_view extra)> &visit);

	// Looks for the entry named `name` in the central directory and fills
	// `*entry` when it is there; `what` names it in reasons. Returns false
	// when the package is damaged before the entry is found; `*found` says
	// whether it was.
	// Example: find_entry("META-INF/manifest.xml", "manifest", &e, &found).
	bool find_entry(std::string_view name, const char *what, ZipCentralEntry *entry, bool *found);

	// Checks the local file header of `entry`, named `name` in the central
	// directory, against the directory, and sets `*data_offset` to where its
	// data begin. Returns false when the header lies outside the file, is
	// missing, or contradicts the directory in its name, method, encryption
	// flag or, without a data descriptor, its sizes or checksum (the extra
	// field may differ); or when the data leave the file.
	// Example: an .odt whose mimetype header says deflated, where the
	// directory says stored, gives false with "damaged ZIP package:
	// mimetype's local file header contradicts the central directory
	// (method)".
	bool check_local_header(const ZipCentralEntry &entry, std::string_view name,
				std::uint64_t *data_offset);

	// Streams the data of `entry`, stored or deflated, that begin at
	// `data_offset` (from check_local_header), read in blocks of 256 KiB:
	// calls `take` on each chunk of the data as they were before
	// compression, at most 256 KiB stored or 64 KiB inflated (the first
	// inflated chunk 1 KiB, for a caller that stops early), until it
	// answers false, the data end, or `max_in` bytes of them as stored
	// were taken in. `*whole` says whether the data ended, their checksum
	// then checked. Returns false when they do not inflate, end before their
	// stream does, fail the checksum, or use another method, or a read failed.
	// Inflating takes about 41 KiB of the stack, zlib's state and window
	// and the first chunk, so that an entry that ends within its first chunk
	// costs no allocation; `take` may stream another entry within.
	bool stream_data(const ZipCentralEntry &entry, std::uint64_t data_offset, std::uint64_t max_in,
			 const std::function<bool(std::string_view)> &take, bool *whole);

	const Status &failure() const { return failure_; }

private:
	// Where the central directory lies, from the end records.
	struct Directory {
		std::uint64_t offset = 0;
		std::uint64_t size = 0;
		// Where the end records begin, which the directory must end before.
		std::uint64_t end_records = 0;
	};
	// Bytes read at an offset, kept while the reader lives.
	struct Piece {
		std::uint64_t offset = 0;
		std::size_t size = 0;
		std::unique_ptr<unsigned char[]> bytes;
	};
	// A buffer reused for the blocks of a long read.
	struct Block {
		std::uint64_t offset = 0;
		std::size_t size = 0;
		std::unique_ptr<unsigned char[]> bytes;
	};

	bool fail(std::string reason);
	// Records the refusal of a read with `err`; returns false.
	bool refused(int err);
	bool damaged(std::string_view what);
	bool in_memory(std::uint64_t offset, std::size_t n, const unsigned char **out) const;
	bool get(std::uint64_t offset, std::size_t n, const unsigned char **out);
	bool window(Block &block, std::size_t capacity, std::uint64_t offset, std::size_t n,
		    std::uint64_t end, const unsigned char **out);
	bool find_directory();
	bool find_zip64_directory(std::uint64_t eocd_offset);
	bool next_block(std::uint64_t *at, std::uint64_t end, const unsigned char **p, std::size_t *n);
	bool inflate_data(const ZipCentralEntry &entry, std::uint64_t data_offset, std::uint64_t in_total,
			  const std::function<bool(std::string_view)> &take, bool *whole);

	ByteSource &src_;
	const unsigned char *head_;
	std::size_t head_len_;
	bool have_directory_ = false;
	Directory dir_;
	// A list, so that the bytes of a piece stay where they are.
	std::list<Piece> pieces_;
	Block directory_block_;
	Block data_block_;
	Status failure_;
};

#endif
