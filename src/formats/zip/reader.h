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

// Bytes at the end of a file that hold the end of central directory record
// with the longest comment and the ZIP64 locator and record before it: the
// tail the reader reads once to find them.
constexpr std::size_t zip_tail_bytes = 22 + 65535 + 20 + 56;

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
	// The part of a split archive that holds its local header (0 for the
	// first, and for an archive in one file).
	std::uint32_t disk = 0;
};

// An entry as the walk of the local headers finds it (ZipReader::
// walk_local_headers): its header's fields, the sizes of its ZIP64 field
// applied (with a data descriptor, its sizes and checksum are not known at
// its header); its name and extra field as far as the file holds them.
struct ZipWalkedEntry {
	ZipCentralEntry entry;
	std::string_view name;
	std::string_view extra;
	std::uint64_t data_offset = 0;
	// Flag bit 3: a data descriptor follows the data.
	bool descriptor = false;
	// Whether the header, name or extra field runs past the end of the file.
	bool cut = false;
};

// How a walk of the local headers ended.
enum class ZipWalkEnd {
	// After the last entry: the end of the file, or a record of the
	// central directory or of the end records; every entry was seen.
	complete,
	// Within the last entry, its header or data cut by the end of the
	// file; every entry the file holds was seen.
	cut_short,
	// The visitor, or a reader of an entry's data, stopped it.
	stopped,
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

	// Reads the archive as one that may follow other bytes, a
	// self-extracting program's or any others: its end record, found from
	// the tail, places the directory, at its stated offset or, when that
	// holds none and offsets count from the archive's own start, where the
	// directory ends at the end records, every offset then moved by the
	// bytes before it. Call before any other method.
	void set_embedded() { embedded_ = true; }
	bool embedded() const { return embedded_; }

	// Finds the end records and, from them, where the central directory
	// lies, once. Returns false when they are missing, damaged or
	// inconsistent, or a read failed; directory_missing() then says
	// whether no end record was found at all.
	// Example: a package cut before its end record gives false with
	// "damaged ZIP package: no end of central directory record".
	bool locate();

	// Whether the last locate() found no end of central directory record.
	bool directory_missing() const { return directory_missing_; }

	// Whether the end records say the archive is split in parts (`zip -s`):
	// its part number is not 0, or its directory's is not, or the ZIP64
	// locator counts more than one part; known once locate() found the end
	// record, even when it then failed. part() is the number of this one,
	// the last, which holds the directory (0-based, as the records count).
	bool split() const { return split_; }
	std::uint32_t part() const { return part_; }

	// The most reads walk_local_headers makes, and the most entries it
	// walks: past either it stops, an error.
	static constexpr int max_walk_reads = 256;
	static constexpr std::uint64_t max_walk_entries = 65536;

	// Walks the local file headers from the start of the file, for a
	// package whose end records are missing: calls `visit` on each entry's
	// header in order, where `*take` may be set to receive the entry's data
	// as stream_data gives them (stored or deflated; a false answer stops
	// the walk). An entry's data are skipped by its sizes, or, with a data
	// descriptor, inflated to their end, which the descriptor must then
	// confirm (sizes and checksum), or, stored or of another method,
	// searched for the first descriptor signature whose sizes (and, stored,
	// checksum) fit the bytes before it and that a record or the end of the
	// file follows; `take` is not called on such an entry. The visitor
	// may name the entry in reasons (entry.what, "an entry" unless it does).
	// A false answer of `visit` stops the walk. `*end` says how it ended. Returns
	// false when the bytes after an entry are no ZIP record (the reason
	// then "damaged ZIP package: no end of central directory record"), an
	// entry's data or descriptor are damaged, the walk passes
	// max_walk_reads or max_walk_entries, or a read failed.
	// Example: a package cut in its central directory walks every entry,
	// complete.
	bool walk_local_headers(const std::function<bool(ZipWalkedEntry &,
						       std::function<bool(std::string_view)> *take)> &visit,
				ZipWalkEnd *end);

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
		// The part of a split archive where the directory begins.
		std::uint32_t part = 0;
	};
	// What inflating an entry's data found: its deflated and inflated sizes
	// and the checksum of what it gave.
	struct InflateSums {
		std::uint64_t in = 0;
		std::uint64_t out = 0;
		std::uint32_t crc = 0;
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
	bool find_zip64_directory(std::uint64_t eocd_offset, const unsigned char *eocd, bool *found);
	bool zip64_record_fits(std::uint64_t record_offset, std::uint64_t locator_offset,
			       const unsigned char *eocd, bool *fits);
	bool find_shift();
	bool directory_starts_at(std::uint64_t offset, bool *starts);
	bool walked_header(std::uint64_t at, ZipWalkedEntry *w, bool *found, ZipWalkEnd *end);
	bool walk_sized(const ZipWalkedEntry &w, const std::function<bool(std::string_view)> &take,
			std::uint64_t budget, std::uint64_t *next, ZipWalkEnd *end);
	bool walk_descriptor(const ZipWalkedEntry &w, const std::function<bool(std::string_view)> &take,
			     std::uint64_t budget, std::uint64_t *next, ZipWalkEnd *end);
	bool read_descriptor(const ZipWalkedEntry &w, const InflateSums &sums, std::uint64_t *next,
			     ZipWalkEnd *end);
	bool search_descriptor(const ZipWalkedEntry &w, std::uint64_t budget, std::uint64_t *next,
			       ZipWalkEnd *end);
	bool descriptor_at(const ZipWalkedEntry &w, std::uint64_t at, std::uint32_t crc, std::uint64_t *next,
			   bool *matches);
	bool inflate_run(const ZipCentralEntry &entry, std::uint64_t data_offset, std::uint64_t in_total,
			 const std::function<bool(std::string_view)> &take, bool *whole, InflateSums *sums);
	bool next_block(std::uint64_t *at, std::uint64_t end, const unsigned char **p, std::size_t *n);
	bool inflate_data(const ZipCentralEntry &entry, std::uint64_t data_offset, std::uint64_t in_total,
			  const std::function<bool(std::string_view)> &take, bool *whole);

	ByteSource &src_;
	const unsigned char *head_;
	std::size_t head_len_;
	bool have_directory_ = false;
	bool directory_missing_ = false;
	bool embedded_ = false;
	bool split_ = false;
	std::uint32_t part_ = 0;
	// The bytes before an embedded archive whose offsets count from its own
	// start, added to each offset its records state.
	std::uint64_t shift_ = 0;
	// The reads made of the source, for the walk's bound.
	int reads_ = 0;
	Directory dir_;
	// A list, so that the bytes of a piece stay where they are.
	std::list<Piece> pieces_;
	Block directory_block_;
	Block data_block_;
	Status failure_;
};

#endif
