// The ZIP package's kinds: the encryption of its entries, and OpenDocument's
// by its manifest; the ZIP row of the table of formats (format_table.h).
#ifndef ENCCHECK_ZIP_KIND_H
#define ENCCHECK_ZIP_KIND_H

#include "formats/byte_source.h"
#include "formats/verdict.h"

#include <cstddef>
#include <string_view>

// Returns the verdict on the ZIP package in `src`, whose first `head_len`
// bytes (all of them when the file is shorter) the caller has read into
// `head` and which start with a local file header ("PK\3\4"): kind "zip" or
// "zip-aes", needing a password, when a local header within the head or an
// entry of the central directory is encrypted (flag bit 0; method 99 with
// the AES extra field); regular for an OOXML package whose head shows its
// part names and no encryption, at no read beyond `head`; for any other
// package, what odf_kind says when its directory holds a mimetype or a
// manifest, regular otherwise; an error when the package is damaged.
// Example: a plain .xlsx gives regular without a read of `src`; a plain
// .zip costs the read of its tail.
Classification classify_zip(ByteSource &src, const unsigned char *head, std::size_t head_len);

// Returns classify_zip's verdict on the package in `src`, needing a
// password when encrypted: neither OpenDocument nor the ZIP format's own
// encryption has a password that their applications try by themselves.
Classification zip_verdict(ByteSource &src, const unsigned char *head, std::size_t n, std::string_view path);

#endif
