// The keys that archivers derive from a password: 7-Zip's AES-256 key for
// 7z archives.
#ifndef ENCCHECK_ARCHIVE_KEYS_H
#define ENCCHECK_ARCHIVE_KEYS_H

#include "crypto/crypto.h"

#include <array>
#include <optional>

// 7-Zip's AES coder takes 2^NumCyclesPower rounds up to 2^24 (7zAes.cpp,
// SetDecoderProperties2), and 0x3F for a key that is the salt and password
// themselves; any other power is not one 7-Zip opens.
constexpr unsigned sevenz_max_cycles_power = 24;
constexpr unsigned sevenz_no_hash_power = 0x3F;

using SevenzKey = std::array<unsigned char, 32>;

// Returns 7-Zip's AES-256 key for `password` (UTF-16LE bytes) under `salt`
// and `cycles_power`: SHA-256 over 2^cycles_power repeats of salt,
// password and the round's number in 8 little-endian bytes; for power 0x3F
// the salt then password bytes, zero-filled or cut to 32. Nothing for a
// power past sevenz_max_cycles_power (but 0x3F) or when the library refuses.
// Example: sevenz_key({}, UTF-16LE "pw", 19) gives the key of `7z a -ppw`.
std::optional<SevenzKey> sevenz_key(crypto::Bytes salt, crypto::Bytes password, unsigned cycles_power);

#endif
