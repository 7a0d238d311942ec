// The keys that archivers derive from a password: 7-Zip's AES-256 key for
// 7z archives, RAR 3 and 4's AES-128 key and IV, and RAR 5's password
// check value.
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

// RAR 3 and 4: an 8-byte salt, and the longest password (UTF-16 units)
// whose bytes and salt fit one SHA-1 block. RAR's own SHA-1 writes its
// message schedule back into a longer input (unrar's sha1_process_rar29),
// which no standard SHA-1 does: a longer password is not derived.
constexpr std::size_t rar3_salt_bytes = 8;
constexpr std::size_t rar3_max_password_units = 28;

struct Rar3Key {
	std::array<unsigned char, 16> key{};
	std::array<unsigned char, 16> iv{};
};

// Returns RAR 3's AES-128 key and IV for `password` (UTF-16LE bytes) under
// `salt` (unrar's crypt3.cpp, SetKey30; RAR's technote, "encrypted
// headers"): SHA-1 over 2^18 repeats of password, salt and the round's
// number in 3 little-endian bytes; the IV's byte k the last byte of the
// digest so far after round k * 2^14; the key the final digest's first 16
// bytes, each 4 reversed. Nothing for a salt not of 8 bytes, a password
// over rar3_max_password_units, or when the library refuses.
// Example: rar3_key(UTF-16LE "rar4-pw", 01..08) gives the key of an archive
// of `rar a -hp` with that salt.
std::optional<Rar3Key> rar3_key(crypto::Bytes password, crypto::Bytes salt);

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
