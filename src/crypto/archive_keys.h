// The keys that archivers derive from a password: 7-Zip's AES-256 key for
// 7z archives, and RAR 5's password check value.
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

// RAR 5 caps its KDF count, the log2 of its PBKDF2 rounds, at 24
// (CRYPT5_KDF_LG2_COUNT_MAX); its salt is 16 bytes, its check value 8.
constexpr unsigned rar5_max_kdf_count = 24;
constexpr std::size_t rar5_salt_bytes = 16;
using Rar5Check = std::array<unsigned char, 8>;

// Returns RAR 5's password check value for `password` (UTF-8) under `salt`
// and `kdf_count` (RAR 5.0 archive format, archive encryption header and
// file encryption record, "check value"): PBKDF2-HMAC-SHA256 of
// 2^kdf_count + 32 rounds, one 32-byte block, its bytes folded by XOR into
// 8. Nothing for a count past rar5_max_kdf_count or when the library
// refuses.
// Example: rar5_check("rar5-pw", the salt, 15) gives the check value of an
// archive of `rar a -prar5-pw` with that salt.
std::optional<Rar5Check> rar5_check(crypto::Bytes password, crypto::Bytes salt, unsigned kdf_count);

// Returns whether `check` is the checksum of the 8-byte check value `value`
// that RAR 5 stores beside it: the first 4 bytes of its SHA-256. A value
// whose checksum fails is damage, not a wrong password.
bool rar5_check_sum_matches(crypto::Bytes value, crypto::Bytes check);

#endif
