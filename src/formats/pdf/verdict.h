// The PDF's verdict with its password answer: the kind that its encryption
// dictionary declares, and whether the empty user password opens it.
#ifndef ENCCHECK_PDF_VERDICT_H
#define ENCCHECK_PDF_VERDICT_H

#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <string_view>

// Returns the verdict on the PDF in `src`, whose first `head_len` bytes the
// caller has read into `head` (and which hold "%PDF-"), as classify_pdf
// gives it, and for an encrypted one whether it opens without a password:
// for the standard security handler, default_password with an empty
// password when the empty user password matches /U, required when it does
// not; required for a public-key handler, which needs a recipient's
// certificate and private key; unknown for any other handler or values the
// check cannot use, and for a kind whose row in the table of kinds has no
// default password (pdf-unknown) when the empty password matches.
// Example: a PDF encrypted with an owner password alone gives encrypted,
// default_password "".
// The PDF row of the table of formats (format_table.h); `context`'s bank is tried
// when the file needs a password, user then owner password of each line.
Classification pdf_verdict(ByteSource &src, const unsigned char *head, std::size_t head_len,
			   const VerdictContext &context = {});


#endif
