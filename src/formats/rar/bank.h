// The bank of known passwords tried on an encrypted RAR archive: for RAR 5
// each password's check value against the one its encryption header or
// first file encryption record stores; for RAR 3 and 4 with encrypted
// headers, the first two headers decrypted and checked.
#ifndef ENCCHECK_RAR_BANK_H
#define ENCCHECK_RAR_BANK_H

#include "crypto/archive_keys.h"
#include "crypto/bank_checks.h"
#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>

// Returns what `bank` says of the encrypted RAR archive in `src`, whose
// first `n` bytes are at `head`: for RAR 5, each password's check value
// (crypto/archive_keys.h, over its UTF-8) against the 8 bytes that the
// archive encryption header (rar5-names) or the first file encryption
// record (rar5) stores: 64 bits, which one wrong password in 2^64 matches.
// Unknown, with no tries, for damage, a version other than 0, no check
// value, one whose own checksum fails, or a KDF count past 24 (or past
// `max_kdf_count`, a fuzz target's bound). For RAR 3 and 4 whose headers
// are encrypted (rar4-names): each password's key and IV (UTF-16LE, the
// header's salt) decrypt the header after the main one and the one after
// that, and both must have a known type, a size and their CRC; a password
// over 28 UTF-16 units, or a first header that is the end, gives unknown.
// RAR 3 and 4 entries under plain names: unknown, with no tries.
// Example: a RAR 5 archive of `rar a -hp` with password P and a bank whose
// line 2 is P give yes, line 2.
BankAnswer rar_bank(ByteSource &src, const unsigned char *head, std::size_t n, const PasswordBank &bank,
		    unsigned max_kdf_count = rar5_max_kdf_count);

// Returns the verdict `c` (encrypted, a RAR kind, needing a password) with
// what rar_bank says (with_bank_answer).
Classification rar_with_bank(ByteSource &src, const unsigned char *head, std::size_t n, Classification c,
			     const PasswordBank &bank);

#endif
