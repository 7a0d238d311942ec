// The members of a ZIP archive for the look inside archives: its central
// directory in order, and the data of one entry, stored or deflated.
#ifndef ENCCHECK_ZIP_MEMBERS_H
#define ENCCHECK_ZIP_MEMBERS_H

#include "formats/core/members.h"
#include "formats/zip/reader.h"

#include <cstddef>
#include <memory>

// Returns the MemberReader of the ZIP archive in `src` that `listing` reads,
// whose first `head_len` bytes are at `head` (both must outlive it, and the
// listing's reader is not used by another meanwhile): its members are the
// entries of its central directory, a name ending in '/' a folder; read()
// checks each entry's local header against the directory and unpacks it,
// checksum checked, when it is stored or deflated; any other method, or an
// encrypted entry, is said out of reach.
// Example: over a ZIP holding "a.pdf" and "b/", for_each visits both, the
// second a folder.
std::unique_ptr<MemberReader> zip_members(ByteSource &src, ZipReader &listing, const unsigned char *head,
					 std::size_t head_len);

#endif
