// What a reader of an archive format gives to the look inside archives
// (inside/inside.h): its members in order and the bytes of one.
#ifndef ENCCHECK_MEMBERS_H
#define ENCCHECK_MEMBERS_H

#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// One member as the archive's listing gives it.
struct ArchiveMember {
	// Its name inside the archive, as stored ('/' between its folders).
	std::string_view name;
	// Its size as the listing states it, unpacked and as stored: what the
	// bounds are first checked against, before a byte is unpacked.
	std::uint64_t size = 0;
	std::uint64_t stored_size = 0;
	// Whether it is a folder, which holds no bytes.
	bool folder = false;
};

// The members of one archive in a ByteSource. A reader holds bounded
// memory whatever the archive says; the bytes it unpacks go to the caller.
class MemberReader {
public:
	virtual ~MemberReader() = default;

	// Calls `visit` on each member in the archive's order; a false answer
	// stops the walk. `visit` may call read() on the member it is given,
	// and only on it. Returns ok when the listing ended or was stopped,
	// else why it failed: damaged, "damaged ZIP package: bad central
	// directory entry" and the like, or a refused read.
	virtual Status for_each(const std::function<bool(const ArchiveMember &)> &visit) = 0;

	// Unpacks the member that `visit` was given, calling `take` on each
	// chunk of its bytes in order until it answers false or the bytes end.
	// Returns ok when they ended whole or `take` stopped them, else why
	// they cannot be had: damage, a failed checksum, a refused read, or,
	// unsupported, what is out of this program's reach ("member compressed
	// by unsupported method 14").
	virtual Status read(const ArchiveMember &member, const std::function<bool(std::string_view)> &take) = 0;

	// Sets `spend` to be told of the bytes that read() unpacks and does not
	// give to `take`, such as the members before the one read in a solid
	// 7z folder: a false answer stops read(), which then fails. A format
	// that unpacks nothing unasked leaves it unused.
	virtual void count_skipped(std::function<bool(std::uint64_t)> spend) { (void)spend; }
};

#endif
