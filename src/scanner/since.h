// The earlier report of --since: its JSON Lines read back record by record,
// and matched in step with the names of a re-sweep, in bounded memory.
#ifndef ENCCHECK_SCANNER_SINCE_H
#define ENCCHECK_SCANNER_SINCE_H

#include "scanner/name_entry.h"
#include "scanner/record.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Returns whether the path `a` comes before `b` in a walk's order: byte
// order with each separator (platform/path.h) below every other byte, so
// that a folder's contents come where the folder's name does.
// Example: walk_before("a/b/x.doc", "a/b.xlsx") is true; byte order says
// the opposite, since '.' is below '/'.
bool walk_before(std::string_view a, std::string_view b);

// The bounds of an EarlierReport.
struct SinceLimits {
	std::size_t max_line = std::size_t{1} << 20; // bytes of one line of the report
	std::size_t window_records = 16384; // records held ahead of the walk
	std::size_t window_bytes = std::size_t{32} << 20; // their paths and owners
	unsigned max_damaged = 10; // damaged lines said, then the report is left
};

// The records of an earlier report, read as the names of a re-sweep come:
// a window of the next records (at most window_records, and window_bytes
// of paths and owners, but always one), each found by its path in a hash
// table. A name found there takes its record, and the records before it
// are dropped, being files gone since in the same order. A name not found
// is new, or out of the report's order: it drops only the records at the
// head of the window that lie between the name looked up before it and
// this one in walk order (walk_before), files gone since that the window
// would otherwise fill with. So a report of the same roots, in the same
// order, is merged in step at O(1) a record, however many files were added
// or removed; any other order is still right, only slower, since a name
// not found is opened and checked. Each record costs a JSON parse and a
// hash insert and erase.
//
// Damage in the report is said through `warn` as "NAME:LINE: REASON" and
// the line skipped; after max_damaged such lines, or when reading fails,
// the rest of the report is not used ("NAME: REASON; the rest of it is not
// used"). Nothing in the report is trusted but a whole, valid record.
class EarlierReport {
public:
	// Reads up to `size` bytes into `buf`; returns how many, 0 at the end,
	// or -1 with errno set when reading fails.
	using Read = std::function<long long(char *buf, std::size_t size)>;
	using Warn = std::function<void(const std::string &message)>;

	EarlierReport(Read read, std::string name, Warn warn, SinceLimits limits = {});

	// Returns what the report says of `path` that may be said again, when
	// it has such a record; nothing when it has none, or only an error, or
	// the record cannot be found in the window. Call once per name, in the
	// order of the names.
	// Example: over the records of "a.docx" and "b.docx", take("a.docx")
	// gives the first; take("c.docx") then gives nothing and drops "b.docx".
	std::optional<EarlierFile> take(std::string_view path);

	// Makes the records whose answer a bank may change ("required" or
	// "known") reusable only when their "bank" key is `digest`, the digest
	// of this run's bank (bank_file.h); with "" (no bank), a record "known"
	// is not reusable and one "required" is. Call before the first take().
	// Example: after use_bank("0123456789abcdef"), a record "required" with
	// no "bank" key is checked again.
	void use_bank(std::string digest) { bank_digest_ = std::move(digest); }

	// The number of lines read so far, for tests.
	std::uint64_t lines_read() const { return line_number_; }

private:
	struct Pending {
		std::string path;
		std::optional<EarlierFile> earlier;
		std::uint64_t seq;
	};

	// Reads records into the window until it is full or the report ends.
	void fill();
	// Reads the next line of the report into line_; false at the end.
	bool next_line();
	// Returns the EarlierFile of `r`; nothing when it may not be said again.
	std::optional<EarlierFile> earlier_of(ReportLine &r) const;
	// Whether the answer of the encrypted record `r` holds under this run's
	// bank.
	bool answer_holds(const ReportLine &r) const;
	void drop_front();
	void damaged(const std::string &reason);
	void give_up(const std::string &reason);

	Read read_;
	std::string name_;
	std::string bank_digest_; // of this run's bank; empty without one
	Warn warn_;
	SinceLimits limits_;

	// The report's bytes not yet split into lines.
	std::string buffer_; // 64 KiB once the first read is made
	std::size_t buffer_at_ = 0, buffer_len_ = 0;
	bool at_end_ = false; // of the report, or given up
	std::string line_;
	std::uint64_t line_number_ = 0;
	unsigned damaged_ = 0;

	std::deque<Pending> window_;
	std::size_t window_bytes_ = 0;
	std::uint64_t next_seq_ = 0; // of the next record read
	// Paths in the window (views of its strings, which a deque does not
	// move) to their sequence numbers; the first record of a path wins.
	std::unordered_map<std::string_view, std::uint64_t> index_;
	std::string last_; // the path looked up before
	bool looked_up_ = false;
};

#endif
