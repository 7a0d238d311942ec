// The 7z archive's verdict, a row of the table of formats
// (formats/format_table.h): what the reader finds turned into a kind, and
// the names of the volumes of a split archive that a walk checks.
#ifndef ENCCHECK_SEVENZ_VERDICT_H
#define ENCCHECK_SEVENZ_VERDICT_H

#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <string_view>

// Returns whether `path` ends in the name of a volume of a split 7z
// archive, ".7z." and three or more digits, in any case (its first volume
// too); a separator is never among those bytes, so any path will do.
// Example: "dir/backup.7z.001" and "b.7Z.0002" give true; "b.7z" false.
bool is_sevenz_volume_name(std::string_view path);

// Returns the verdict on the 7z archive in `src` named `context.path`, whose first
// `n` bytes are at `head`: encrypted, kind "7z-aes" or "7z-aes-names",
// needing a password (no archiver has one of its own), when the reader
// finds encrypted entries or headers, or known with the bank line of
// `context.bank` whose password opens it (formats/sevenz/bank.h); regular
// when it finds none; an error with the reader's reason when it is
// damaged. The first volume of a split
// archive, whose end header is in its last volume, and a later one, whose
// head has no signature and which classify hands here by its name, are
// errors that say so; a file of a volume's name that is neither is
// unrecognized, as classify says of a file of no format.
// Example: the head of `7z a -p -mhe=on` gives encrypted, kind
// "7z-aes-names", password required; "b.7z.002" gives "volume 2 of a
// split 7z archive: a volume alone cannot be checked".
Classification sevenz_verdict(ByteSource &src, const unsigned char *head, std::size_t n,
			      const VerdictContext &context);

// Returns whether the file in `src`, whose first `n` bytes are at `head`
// and carry no format's signature, is a 7z archive after a self-extracting
// stub (sevenz_sfx_offset), or a read of it was refused, which the verdict
// then says: the 7z row's end test.
bool sevenz_after_stub(ByteSource &src, const unsigned char *head, std::size_t n);

#endif
