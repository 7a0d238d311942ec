// The ZIP package's kinds: the encryption of its entries, and OpenDocument's
// by its manifest; the ZIP row of the table of formats (format_table.h).
#ifndef ENCCHECK_ZIP_KIND_H
#define ENCCHECK_ZIP_KIND_H

#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"
#include "formats/zip/bank.h"
#include "formats/zip/reader.h"

#include <cstddef>
#include <string_view>

// Returns the verdict on the ZIP package in `src`, whose first `head_len`
// bytes (all of them when the file is shorter) the caller has read into
// `head` and which start with a local file header ("PK\3\4"): kind "zip" or
// "zip-aes", needing a password, when a local header within the head or an
// entry of the central directory is encrypted (flag bit 0; method 99 with
// the AES extra field), the central directory being read whatever the head
// shows; what odf_kind says when its directory holds a mimetype or a
// manifest; regular otherwise; an error when the package is damaged, an
// entry encrypted by the directory and not by its local header among it.
// With `found`, what the bank's check takes is kept there as the walk meets
// it: the smallest encrypted entry that holds a check's bytes (the walk of
// the directory then goes to its end) and an OpenDocument manifest's text.
// Example: a plain .xlsx costs the read of its tail, none when the whole
// file is in `head`.
Classification classify_zip(ZipReader &zip, const unsigned char *head, std::size_t head_len,
			    ZipBankFindings *found);

// As classify_zip above, over a reader of its own.
Classification classify_zip(ByteSource &src, const unsigned char *head, std::size_t head_len);

// Returns classify_zip's verdict on the package in `src`, needing a
// password when encrypted: neither OpenDocument nor the ZIP format's own
// encryption has a password that their applications try by themselves;
// with the bank of `context` tried on what the verdict's own walk found
// (zip_with_bank). With `context.findings`, the reader it read the package
// with goes there, for the look inside its members.
Classification zip_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context);

#endif
