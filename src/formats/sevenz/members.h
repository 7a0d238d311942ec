// The members of a 7z archive for the look inside archives: its files in
// the order of its header, and the data of one, stored or packed by LZMA or
// LZMA2, decoded by liblzma.
#ifndef ENCCHECK_SEVENZ_MEMBERS_H
#define ENCCHECK_SEVENZ_MEMBERS_H

#include "formats/core/members.h"

#include <cstdint>
#include <memory>

// The bounds of the member reader. A folder of members packed with an LZMA
// dictionary, once cut to the folder's size, above
// sevenz_max_member_dictionary cannot be read (the decoder holds about that
// much while its members are checked, one decoder per archive open in a
// nesting).
constexpr std::uint32_t sevenz_max_member_dictionary = 64u << 20;

// Returns the MemberReader of the 7z archive in `src`: its members are the
// files its header names, a folder being an empty stream that is not an
// empty file; read() decodes a member's folder, one coder (copy, LZMA or
// LZMA2) on one packed stream, from the start, and the members before it
// in a solid folder too (counted by the skip counter), and checks the
// member's CRC; any other coder, or a chain of coders (BCJ and the like),
// is said out of reach, a folder with AES encrypted.
// Example: over a 7z holding "in/a.docx" and "b.txt", for_each visits both.
std::unique_ptr<MemberReader> sevenz_members(ByteSource &src);

#endif
