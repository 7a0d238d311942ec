// The bank of known passwords tried on an encrypted ZIP package or
// OpenDocument: the bytes each check needs, read once within a bound.
#ifndef ENCCHECK_ZIP_BANK_H
#define ENCCHECK_ZIP_BANK_H

#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>

// The most bytes of an OpenDocument manifest that the bank's check reads,
// as the kind's own check reads it.
constexpr std::size_t zip_bank_manifest_max = 4u << 20;

// Returns the verdict `c` (encrypted, kind zip, zip-aes or odf, needing a
// password) on the package in `src`, whose first `n` bytes are at `head`,
// with what `bank` says of it (with_bank_answer): for zip and zip-aes, by the
// smallest encrypted entry, its stored bytes read when they are within
// zip_traditional_max_stored or winzip_aes_max_stored; for odf, by the
// manifest's values for its first encrypted entry and that entry's first
// odf_head_bytes. `c` as it is when those cannot be read or are damaged:
// the kind's own check has said what damage it found.
// Example: an archive of `zip -P zip-crypto-pw` and a bank whose line 2 is
// that password give known, line 2.
Classification zip_with_bank(ByteSource &src, const unsigned char *head, std::size_t n, Classification c,
			     const PasswordBank &bank);

#endif
