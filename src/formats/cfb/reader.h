// The reader of compound files, the container of Office's binary and
// encrypted documents: header, FAT, directory and the first bytes of streams,
// read a sector at a time from a ByteSource with bounded work on any input.
#ifndef ENCCHECK_CFB_H
#define ENCCHECK_CFB_H

#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Bytes of the header that every compound file starts with.
constexpr std::size_t cfb_header_bytes = 512;

// Most bytes that read_stream gives of one stream: the checks look only at
// the start of a stream.
constexpr std::size_t cfb_max_read = 64 * 1024;

// Most reads of its source that one CfbReader makes; past them it fails.
// It reads no sector twice and starts each read at a sector it needs, so a
// check makes at most one read for each sector it needs past the head, and
// one for all of them that lie together (up to 4 KiB of the FAT, the
// directory or the mini stream; a stream's sectors in a row).
constexpr int cfb_max_reads = 256;

// Most entries that a compound file's directory may hold, free ones among
// them: 2 MiB of directory, which open() reads whole and keeps.
constexpr std::size_t cfb_max_entries = 16384;

// Returns whether the `n` bytes at `head` start with the signature of a
// compound file, D0 CF 11 E0 A1 B1 1A E1.
// Example: the head of a ZIP archive, "PK\3\4...", gives false.
bool is_cfb_signature(const unsigned char *head, std::size_t n);

// One entry of a compound file's directory: a storage or a stream.
struct CfbEntry {
	enum Type : std::uint8_t { unused = 0, storage = 1, stream = 2, root = 5 };

	std::uint32_t id = 0;
	std::uint8_t type = unused;
	// The name in UTF-16 code units, without its terminating zero.
	std::array<char16_t, 32> name{};
	std::size_t name_len = 0;
	// Its siblings in the parent's tree and the root of its own children's.
	std::uint32_t left = 0xFFFFFFFF;
	std::uint32_t right = 0xFFFFFFFF;
	std::uint32_t child = 0xFFFFFFFF;
	std::uint32_t start = 0;
	std::uint64_t size = 0;

	bool is_storage() const { return type == storage || type == root; }
	bool is_stream() const { return type == stream; }

	// Returns whether the entry's name is `ascii`, letters compared without
	// regard to case as the directory orders names.
	// Example: an entry named "WORKBOOK" gives true for "Workbook".
	bool named(std::string_view ascii) const;
};

// Returns the first of `entries` that is named `ascii` and is of `type`
// (a storage also matches the root type), or nullptr when none is.
// Example: find_entry(children, "Workbook", CfbEntry::stream).
const CfbEntry *find_entry(const std::vector<CfbEntry> &entries, std::string_view ascii,
			   CfbEntry::Type type);

// Numbers met so far, to catch a loop: a short list searched in turn, then
// a table of open addressing once it grows long, so that the short chains
// and directories of most files cost no allocation and the long ones one
// per doubling, not one per number.
class SeenSet {
public:
	// Adds `v`; returns false when it was there already.
	// Example: insert(3) gives true, then insert(3) gives false.
	bool insert(std::uint32_t v)
	{
		if (table_.empty()) {
			const auto end = small_.begin() + static_cast<std::ptrdiff_t>(n_);
			if (std::find(small_.begin(), end, v) != end)
				return false;
			if (n_ < small_.size()) {
				small_[n_++] = v;
				return true;
			}
			grow();
		}
		return insert_hashed(v);
	}

	// How many numbers were added.
	std::size_t size() const { return n_; }

private:
	// Marks a free slot of the table; whether it was added itself is kept
	// apart.
	static constexpr std::uint32_t free_slot = 0xFFFFFFFF;

	bool insert_hashed(std::uint32_t v);
	void place(std::uint32_t v);
	void grow();

	std::array<std::uint32_t, 8> small_{};
	std::size_t n_ = 0;
	// At most half full, its size a power of two.
	std::vector<std::uint32_t> table_;
	bool has_free_slot_value_ = false;
};

// A reader of one compound file in a ByteSource. Every method that can fail
// returns false or -1 and leaves the first failure in failure(): damage
// with its reason, "truncated compound file", "damaged compound file: FAT
// chain loops" and the like, or the errno of a read the source refused,
// as a Status (platform/status.h) whose text() the caller gives.
class CfbReader {
public:
	// Reads the file in `src`, whose first `head_len` bytes the caller has
	// read into `head`; sectors within them cost no read. `head` must stay
	// valid as long as the reader.
	CfbReader(ByteSource &src, const unsigned char *head, std::size_t head_len);

	// Checks the header, reads the root entry and checks the whole
	// directory: every entry that the tree from the root reaches must be a
	// storage or a stream, or else a free one (type 0), which is no entry and
	// ends its branch; and every entry in use (of any type but 0) must be
	// reached. Returns false when the file is not a
	// readable compound file, so that no stream can hide outside the tree.
	// Example: a file of 300 bytes gives false, "truncated compound file";
	// one whose root entry has lost its child, "damaged compound file:
	// directory entry 1 outside the tree".
	bool open();

	// The root storage; valid after open() succeeded.
	const CfbEntry &root() const { return root_; }

	// Replaces `out` with the storages and streams in the child tree of
	// `parent`, in no particular order, free entries left out, and those
	// that open() found belong to another storage's tree or met again (the
	// branch of a tree that loops ends there). Returns false when the tree is
	// damaged.
	// Example: children(root(), out) on an encrypted .docx gives
	// EncryptionInfo, EncryptedPackage and \x06DataSpaces among others.
	bool children(const CfbEntry &parent, std::vector<CfbEntry> &out);

	// Reads the first min(n, stream size, cfb_max_read) bytes of `stream`
	// into `buf`; of a stream whose size runs past the end of the file, as
	// many of them as its chain holds; of a stream that the end of a
	// truncated file cuts off, as many as lie before it, and cut() then says
	// so. Returns how many, or -1 when the stream's chain is damaged or a
	// read failed.
	// Example: read_stream(info, buf, 4) on an agile EncryptionInfo gives 4
	// and the bytes 04 00 04 00.
	long long read_stream(const CfbEntry &stream, unsigned char *buf, std::size_t n);

	// Reads min(n, what of the stream lies from `offset` on, cfb_max_read)
	// bytes of `stream` from byte `offset` on into `buf`, short of them where
	// the end of the file cuts it off, as read_stream. Returns how many
	// (0 from its end on), or -1 as read_stream does. The chain of the
	// stream read last this way is kept, so reads that follow each other
	// through one stream walk it once.
	// Example: read_stream_at(doc, edit, buf, 40) reads PowerPoint's
	// UserEditAtom from the offset that its Current User stream gives.
	long long read_stream_at(const CfbEntry &stream, std::uint64_t offset, unsigned char *buf,
				 std::size_t n);

	// Whether the last read_stream or read_stream_at stopped short of the
	// bytes asked for because the file ends before them: a sector of the
	// stream's chain (or of the mini stream's) that the FAT describes but
	// the file no longer holds, as a file cut off in a copy has. What was
	// read is the stream's, and the rest is lost.
	// Example: read_stream(big, buf, 4096) on a file cut 1000 bytes into
	// that stream gives 1000, and cut() is true.
	bool cut() const { return cut_; }

	// Ok, or the first failure.
	const Status &failure() const { return failure_; }
	// Whether the failure is a read the source refused rather than damage.
	bool read_failed() const { return failure_.is_refused(); }
	// How many reads of the source the reader has made.
	int reads() const { return reads_; }

private:
	// How a chain's next link is found: through the FAT, through the last
	// entry of each DIFAT sector, or through the mini FAT.
	enum class Links : std::uint8_t { fat, difat, mini_fat };

	// A chain of sectors, or of mini sectors, followed as far as asked and
	// kept.
	struct Chain {
		std::uint32_t start = 0;
		// Names the chain in reasons: "directory", "mini FAT" and so on.
		const char *what = "";
		Links links = Links::fat;
		std::vector<std::uint32_t> sectors;
		SeenSet seen;
		// For a stream's chain: a link to a sector cut off the end of the
		// file ends what can be read of it, and sets `cut`, rather than
		// failing, as established readers read a truncated file.
		bool stops_at_cut = false;
		bool cut = false;
	};

	// Sectors that follow each other in the file, read at once and kept as
	// long as the reader.
	struct Run {
		std::uint32_t first = 0;
		std::uint64_t count = 0;
		std::unique_ptr<unsigned char[]> bytes;
	};

	bool fail(std::string reason);
	bool check_sector(std::uint32_t s, const char *what);
	bool read_at(std::uint64_t offset, unsigned char *buf, std::size_t n);
	const unsigned char *held(std::uint32_t s) const;
	std::uint64_t next_held(std::uint32_t s) const;
	const unsigned char *fetch(std::uint32_t first, std::uint64_t count);
	const unsigned char *sector(std::uint32_t s);
	long long fat_sector(std::uint32_t index);
	long long fat_next(std::uint32_t s);
	long long mini_fat_next(std::uint32_t m);
	long long next_link(const Chain &chain, std::uint32_t link);
	bool check_link(const Chain &chain, std::uint32_t link);
	long long chain_at(Chain &chain, std::size_t pos, bool *ended = nullptr);
	bool read_directory(std::size_t &count);
	bool check_directory();
	bool entry(std::uint32_t id, CfbEntry &out);
	bool mini_stream_ready();
	bool runs_past_end(const CfbEntry &stream) const;
	std::size_t in_file(std::uint32_t s, std::size_t within, std::size_t n) const;
	long long read_mini_stream(const CfbEntry &stream, unsigned char *buf, std::size_t want);
	long long read_sectors(const CfbEntry &stream, unsigned char *buf, std::size_t want);

	ByteSource &src_;
	const unsigned char *head_;
	std::size_t head_len_;
	std::uint64_t file_size_;

	std::uint32_t shift_ = 9;
	std::uint32_t sector_size_ = 512;
	bool v3_ = true;
	// Sectors that start within the file, and sectors the FAT can describe.
	std::uint64_t sectors_ = 0;
	std::uint64_t fat_capacity_ = 0;
	std::uint32_t fat_sectors_ = 0;
	std::array<std::uint32_t, 109> difat_head_{};
	Chain difat_;
	Chain directory_;
	Chain mini_fat_;
	Chain mini_stream_;
	CfbEntry root_;
	bool mini_checked_ = false;
	// The stream that read_stream_at read last, by its entry's ID, and its
	// chain as far as it was followed.
	std::uint32_t at_stream_ = 0xFFFFFFFF;
	Chain at_chain_;
	// Per directory entry, the storage whose tree open() reached it from
	// first; no_owner for an entry it did not reach.
	static constexpr std::uint32_t no_owner = 0xFFFFFFFF;
	std::vector<std::uint32_t> owner_;
	bool cut_ = false;

	// Bytes that one read of sectors for the FAT, the directory or the mini
	// stream takes at most: the sector asked for and those after it.
	static constexpr std::size_t cluster_bytes = 4096;
	// Every sector read past the head, in runs sorted by their first sector
	// and never overlapping: no sector is read twice, so a check costs at
	// most one read for each run of sectors it needs. They hold at most
	// cfb_max_reads runs of cluster_bytes, or of a stream's first
	// cfb_max_read bytes.
	std::vector<Run> runs_;

	int reads_ = 0;
	Status failure_;
};

#endif
