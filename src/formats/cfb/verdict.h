// The compound file's formats as a table, as the names of the streams at its
// root tell them (Workbook, WordDocument, PowerPoint Document,
// EncryptedPackage...), each with the verdict function beside its reader.
#ifndef ENCCHECK_COMPOUND_KINDS_H
#define ENCCHECK_COMPOUND_KINDS_H

#include "formats/core/byte_source.h"
#include "formats/cfb/reader.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <string_view>
#include <vector>

// The verdict of one row: on the compound file open in `cfb`, whose root
// storage holds `top`, `stream` being the entry that the row matched; `context`
// gives the file's name, for the rules that an extension settles, and the
// bank of known passwords.
using CompoundVerdict = Classification (*)(CfbReader &cfb, const std::vector<CfbEntry> &top,
					   const CfbEntry &stream, const VerdictContext &context);

// A format told by a stream at the root: `stream` (and `with`, when not
// null, beside it); the first row that matches gives the verdict.
struct CompoundKind {
	const char *stream;
	const char *with;
	CompoundVerdict verdict;
};

// Returns the verdict on the compound file in `src`, whose first `n` bytes
// the caller has read into `head` (and which start with its signature):
// that of the first row of the table whose streams stand at its root;
// regular when none does; an error when its directory is damaged.
// Example: a workbook saved with a password gives kind "xls-rc4".
Classification compound_verdict(ByteSource &src, const unsigned char *head, std::size_t n,
				const VerdictContext &context);

// Returns the verdict when a read that the verifier check needs failed: an
// error when the source failed it; otherwise the encrypted verdict `c`,
// whose answer stays unknown, since the damage lies past what tells its kind.
Classification cfb_unread(const CfbReader &cfb, Classification c);

// Returns the error for the failure that the reader `cfb` recorded, in
// words (formats/core/failure_text.h).
Classification cfb_failed(const CfbReader &cfb);

// Returns the error of a file whose end cut off the bytes of a stream that
// tell its verdict (CfbReader::cut()): "truncated compound file".
Classification cfb_truncated();

#endif
