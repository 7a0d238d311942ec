// The bank of known passwords tried on an encrypted 7z archive: each
// password's AES key decrypts its encrypted header, or the smallest folder
// of members that a CRC confirms within a bound, and that CRC says whether
// it opens.
#ifndef ENCCHECK_SEVENZ_BANK_H
#define ENCCHECK_SEVENZ_BANK_H

#include "crypto/archive_keys.h"
#include "crypto/bank_checks.h"
#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <cstdint>

// The most bytes of a folder of members that a try decodes to reach the CRC
// that confirms it: a folder whose first member with a CRC ends past them
// cannot be confirmed. An encrypted header is decoded whole, within the
// reader's own bound (sevenz_max_header).
constexpr std::uint64_t sevenz_bank_max_unpacked = 16u << 20;

// Returns what `bank` says of the encrypted 7z archive in `src`, whose first
// `n` bytes are at `head`, as sevenz_with_bank below tries it: unknown,
// with no tries, when no folder can confirm a password or its AES coder
// asks more than 2^`max_cycles_power` rounds (a fuzz target's bound).
// Example: `7z a -pnot-in-bank` and a bank without that password give no.
BankAnswer sevenz_bank(ByteSource &src, const unsigned char *head, std::size_t n, const PasswordBank &bank,
		       unsigned max_cycles_power = sevenz_max_cycles_power);

// Returns the verdict `c` (encrypted, kind 7z-aes or 7z-aes-names, needing
// a password) on the 7z archive in `src`, whose first `n` bytes are at
// `head`, with what `bank` says of it (with_bank_answer). A password opens
// it when, under the key that 7-Zip derives from its UTF-16LE form, the
// encrypted header decrypts and decodes to the CRC its folder states, or,
// for encrypted members under a plain header, the first member with a CRC
// of the folder that needs the fewest bytes decoded (sevenz_bank_max_unpacked
// at most) does. Its coders: AES alone or before Copy, LZMA or LZMA2; any
// other chain, a header with no CRC, or a member beyond the bound leaves
// `c` as it is, as does damage (the reader has said what it found).
// Example: `7z a -p7z-aes-pw -mhe=on` and a bank whose line 9 is that
// password give known, line 9.
Classification sevenz_with_bank(ByteSource &src, const unsigned char *head, std::size_t n, Classification c,
				const PasswordBank &bank);

#endif
