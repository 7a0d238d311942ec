// The structural check of the scanner: what kind of encryption, if any, a
// document's own structure declares.
#ifndef ENCCHECK_SCANNER_CLASSIFY_H
#define ENCCHECK_SCANNER_CLASSIFY_H

#include "formats/byte_source.h"
#include "formats/verdict.h"

#include <cstddef>
#include <string_view>

// Bytes that classify reads at once from the head of every file: the whole
// header of a compound file, with its first sectors when they are of 512
// bytes, and the first entry of a ZIP package.
constexpr std::size_t classify_head_bytes = 4096;

// The reasons of the verdict unrecognized: a file of no bytes, and one that
// starts as none of the containers read here.
inline constexpr const char *unrecognized_empty = "empty file";
inline constexpr const char *unrecognized_format = "not a ZIP, compound file or PDF";

// Returns the verdict on the document in `src`: a compound file by its
// directory and streams, a ZIP package by its local headers in the head and,
// unless it is OOXML, its central directory and an OpenDocument manifest, a
// PDF by its trailer and encryption dictionary; an empty file, or one that
// is none of the three, is unrecognized with its reason (a compound file or
// ZIP archive that is no document is read as a container, and regular). An
// encrypted verdict says whether the file needs a password: the Word,
// OpenDocument and ZIP kinds do; an Excel workbook, a PowerPoint
// presentation and a standard or agile package do unless the verifier they
// store takes their application's built-in password (for a package, Excel's
// and only when it is a workbook by its decrypted part names or, where they
// cannot tell, by the extension of `path`); a PDF does unless its user
// password is empty; rights management, extensible encryption and what the
// verifier's data cannot settle give unknown. Makes a bounded number of
// reads, one alone for a plain OOXML package. A head read short of the size
// the source gives is "file shrank while being checked".
// Example: the bytes of an .xlsx saved with a password give encrypted,
// kind "ooxml-agile", password required; those of one saved without give
// regular.
Classification classify(ByteSource &src, std::string_view path = {});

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

// Returns the verdict on the PDF in `src`, whose first `head_len` bytes the
// caller has read into `head` (and which hold "%PDF-"), as classify_pdf
// gives it, and for an encrypted one whether it opens without a password:
// for the standard security handler, default_password with an empty
// password when the empty user password matches /U, required when it does
// not; required for a public-key handler, which needs a recipient's
// certificate and private key; unknown for any other handler or values the
// check cannot use.
// Example: a PDF encrypted with an owner password alone gives encrypted,
// default_password "".
Classification pdf_verdict(ByteSource &src, const unsigned char *head, std::size_t head_len);

#endif
