// The look inside archives (-z): the members of a plain archive, checked as
// files are, and the archives among them looked inside in turn, within
// bounds that no archive can talk its way past. Pure over a ByteSource: a
// member is unpacked into memory, or past a few MiB into the MemberSpill
// that the caller gives (the scanner's, a temporary file), nothing else.
#ifndef ENCCHECK_INSIDE_H
#define ENCCHECK_INSIDE_H

#include "inside/archive.h"
#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"
#include "platform/status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The bounds of one look inside a file, its nested archives included: the
// classic ways to exhaust an unpacker (a bomb nested or flat, a listing of
// millions, an archive in itself) each stop at one of them, and the member
// where it stopped says which.
struct InsideLimits {
	// Archives looked inside, the file's own level being 1: an archive
	// deeper is reported as it is, not looked inside.
	unsigned max_depth = 4;
	// Bytes of one member unpacked to be checked, in memory or spilled; a
	// larger one is too large to look inside.
	std::uint64_t max_member = std::uint64_t{64} << 20;
	// Bytes held at once by the members of a nesting, in memory or spilled
	// (an archive's bytes stay while its members are checked).
	std::uint64_t max_held = std::uint64_t{128} << 20;
	// Bytes of one member held in memory, and of the members of a nesting
	// in memory at once: a member past either is spilled as it comes, so
	// that a check holds max_memory of members whatever the archive holds.
	std::uint64_t max_in_memory = std::uint64_t{8} << 20;
	std::uint64_t max_memory = std::uint64_t{16} << 20;
	// Bytes unpacked in all for the file.
	std::uint64_t max_total = std::uint64_t{1} << 30;
	// Members checked for the file, and members listed by any one archive.
	std::uint64_t max_checked = 10000;
	std::uint64_t max_listed = 100000;
	// How many times its stored size a member may unpack to, once it is
	// past ratio_grace bytes: deflate gives at most about 1,030 times, a
	// document rarely 20.
	std::uint64_t max_ratio = 100;
	std::uint64_t ratio_grace = std::uint64_t{1} << 20;
};

// Where a member too large for memory is kept while it is checked: its
// bytes appended in order, then read back through the ByteSource. Closing
// it (destroying it) removes it. The scanner's is a temporary file that the
// system removes (inside/spill_file.h); the tests' is memory.
class MemberSpill : public ByteSource {
public:
	// Appends `bytes` at the end. Returns ok, or why they could not be
	// kept: the system's failure, such as "No space left on device".
	virtual Status append(std::string_view bytes) = 0;
};

// Opens an empty MemberSpill into `*spill` and returns ok, or returns why
// none could be had.
using SpillOpener = std::function<Status(std::unique_ptr<MemberSpill> *spill)>;

struct InsideOptions {
	InsideLimits limits;
	// Whether a member of this name is checked, as a walk would check a
	// file of that name (its extension, or any name with -a).
	std::function<bool(std::string_view name)> wanted;
	// Where members past the memory bounds go; without one they are too
	// large to look inside.
	SpillOpener spill;
	// The bank of known passwords that classify tries on a member that
	// needs a password, as on a file (--passwords); nullptr for none.
	const PasswordBank *bank = nullptr;
};

// A member checked, or not checked for a bound, with its verdict.
struct MemberCheck {
	// The names from the file down to the member: one for a member of the
	// file, two for a member of an archive it holds, and so on.
	std::vector<std::string> names;
	Classification classification;
	// Its size as unpacked; as the listing states it when it was not.
	std::uint64_t size = 0;
};

// Checks the members of the archive that the verdict on it found `found`
// of (formats/core/findings.h), that
// `options.wanted` takes, in the archive's order, each by classify with
// its own name and options.bank, and looks inside those that are plain
// archives too, each right after its own record. Returns the records, and
// sets `*failed` to ok, or to why the archive's listing failed (a read
// refused, damage), the records before it kept. A member over a bound is an error saying which: "too
// large to look inside: more than 64 MiB", "too large to look inside: more
// than 8 MiB, and no temporary file: No space left on device", "not checked: unpacks to more
// than 100 times its stored size", "not checked: the archive unpacks to
// more than 1024 MiB in all" (the walk stops there), "not checked: more
// than 10000 members to check" (likewise), "not looked inside: archives
// nested more than 4 deep" for a plain archive at the last level.
// Example: a plain ZIP holding "a.pdf" (encrypted) and "b.txt" gives one
// record, "a.pdf", encrypted with kind "pdf-aes" or the like.
std::vector<MemberCheck> look_inside(Findings &found, const InsideOptions &options, Status *failed);

// As look_inside above, for the archive in `src` named `path`, read here
// first (nothing for a file of no archive format by its name and head:
// archive.h), whatever its verdict.
std::vector<MemberCheck> look_inside(ByteSource &src, std::string_view path,
				     const InsideOptions &options, Status *failed);

#endif
