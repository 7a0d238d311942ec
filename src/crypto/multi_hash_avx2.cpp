// The multi-buffer rounds in AVX2's 256-bit registers: 4 SHA-512 or 8 SHA-1
// states at once.
#include "crypto/multi_hash_units.h"

#ifdef ENCCHECK_MULTI_HASH_X86
// Everything after this line is compiled for the unit; the rounds' header
// includes nothing, so no function of a library header is.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#include "crypto/multi_hash_rounds.h"

namespace {

using V64 = unsigned long long __attribute__((vector_size(32)));
using V32 = unsigned __attribute__((vector_size(32)));
constexpr int l512 = 4;
constexpr int l1 = 8;

// The entry points of multi_hash_units.h's Rounds for this unit, each as
// Rounds says, over the unit's lanes.

void sha512_blocks(unsigned long long *state, const unsigned long long *words, unsigned long blocks)
{
	run_blocks<V64, l512, unsigned long long, 8, sha512_compress<V64>>(state, words, blocks);
}

void sha1_blocks(unsigned *state, const unsigned *words, unsigned long blocks)
{
	run_blocks<V32, l1, unsigned, 5, sha1_compress<V32>>(state, words, blocks);
}

void sha512_office(unsigned long long *digest, unsigned rounds)
{
	sha512_office_rounds<V64, l512>(digest, rounds);
}

void sha1_office(unsigned *digest, unsigned rounds)
{
	sha1_office_rounds<V32, l1>(digest, rounds);
}

void sha1_hmac(const unsigned *inner, const unsigned *outer, const unsigned *u, unsigned *t,
	       unsigned long more)
{
	sha1_hmac_rounds<V32, l1>(inner, outer, u, t, more);
}

} // namespace

const crypto::multi_units::Rounds crypto::multi_units::avx2 = {
	l512, l1, sha512_blocks, sha1_blocks, sha512_office, sha1_office, sha1_hmac,
};
#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
