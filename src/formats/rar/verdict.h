// The RAR archive's verdict, a row of the table of formats
// (formats/format_table.h): what the reader finds turned into a kind.
#ifndef ENCCHECK_RAR_VERDICT_H
#define ENCCHECK_RAR_VERDICT_H

#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <string_view>

// Returns whether the `n` bytes at `head` start with a RAR signature, of
// RAR 1.5 to 4.x or of RAR 5.
// Example: "Rar!\x1a\x07\x01\x00" gives true; the head of a 7z archive false.
bool is_rar_signature(const unsigned char *head, std::size_t n);

// Returns whether the file in `src`, whose first `n` bytes are at `head`
// and hold no RAR signature, is a RAR archive after a self-extracting stub,
// as rar_sfx_offset finds it (formats/rar/reader.h); also when its read is
// refused, which the verdict then tells. The RAR row's test of a file with
// no row's signature.
// Example: a Windows program followed by an archive of `rar a` gives true;
// a program alone false.
bool rar_after_stub(ByteSource &src, const unsigned char *head, std::size_t n);

// Returns the verdict on the RAR archive in `src`, whose first `n` bytes
// are at `head`: encrypted, kind "rar4", "rar5", "rar4-names" or
// "rar5-names", needing a password, as the reader finds encrypted entries
// or headers; regular when it finds none; an error with the reader's
// reason when it is damaged. A file of a RAR volume's name (".r00") whose
// head has no RAR signature, which classify hands here by its name, is
// unrecognized, as classify says of a file of no format, unless it is an
// archive after a self-extracting stub, read from its signature on as any
// other (rar_after_stub). With a bank in
// `context`, a RAR 5 archive that a password of it opens is known, with
// its line (formats/rar/bank.h).
// Example: an archive of `rar a -hp` gives encrypted, kind "rar4-names"
// or "rar5-names".
Classification rar_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context);

#endif
