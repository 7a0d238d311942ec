// Many independent SHA-512 and SHA-1 computations at once, in the lanes of
// the processor's vector unit: the derivations of a password bank over one
// salt, word by word, chain after chain, side by side. The rounds are this
// program's own (the one place it hashes without libgcrypt), and tests hold
// them to libgcrypt's results on every unit the processor has.
#ifndef ENCCHECK_MULTI_HASH_H
#define ENCCHECK_MULTI_HASH_H

#include "crypto/crypto.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crypto::multi {

// The copies of the rounds: plain words, AVX2's 256-bit registers, AVX-512's
// 512-bit ones.
enum class Unit { scalar, avx2, avx512 };

// Returns the units this processor and build can run, scalar first.
// Example: on a processor with AVX2 and no AVX-512, {scalar, avx2}.
std::vector<Unit> units_here();

// Returns the unit used unless told: the widest of units_here(), chosen once.
Unit best_unit();

// Returns the unit's name: "scalar", "avx2", "avx512".
const char *unit_name(Unit u);

// Returns whether the functions below take `h`: SHA-1 and SHA-512.
bool batches(Hash h);

// Returns how many computations by `h` one pass of `u` makes at once (1
// when `h` is not batched): what a batch of words should hold to fill it.
// Example: lanes(Hash::sha512, Unit::avx2) gives 4; for SHA-1, 8.
std::size_t lanes(Hash h, Unit u = best_unit());

// Writes to out[k] the digest by `h` of messages[k], for each k. False, with
// nothing written, when `h` is not batched, `u` does not run here or the
// sizes differ.
// Example: hash_each(Hash::sha1, {"abc"}, out) gives a9 99 3e 36 ...
bool hash_each(Hash h, std::span<const Bytes> messages, std::span<Digest> out, Unit u = best_unit());

// Writes to out[k] what iterated_hash(h, salt, passwords[k], rounds) of
// crypto.h gives (MS-OFFCRYPTO §2.3.4.11: H_0 = H(salt + password), then
// H_n = H(n - 1 as 4 bytes lowest first + H_{n-1})). False, with nothing
// written, as hash_each says.
// Example: an agile package's H_n for each word of a batch, in one pass.
bool iterated_hash_each(Hash h, Bytes salt, std::span<const Bytes> passwords, std::uint32_t rounds,
			std::span<Digest> out, Unit u = best_unit());

// One block of PBKDF2-HMAC-SHA1's output.
using Sha1Block = std::array<unsigned char, 20>;

// Writes to out[k] block `block` (from 1) of PBKDF2 with HMAC-SHA1 (RFC 8018
// §5.2, T_block: bytes 20 * (block - 1) to 20 * block - 1 of the derived
// key) of passwords[k] over `salt` in `iterations` rounds. False, with
// nothing written, for no iterations, block 0, a unit not here or sizes
// that differ.
// Example: block 4 of 1,000 rounds holds bytes 64 and 65, the verifier of a
// WinZip AES-256 entry.
bool pbkdf2_sha1_block_each(std::span<const Bytes> passwords, Bytes salt, unsigned long iterations,
			    std::uint32_t block, std::span<Sha1Block> out, Unit u = best_unit());

} // namespace crypto::multi

#endif
