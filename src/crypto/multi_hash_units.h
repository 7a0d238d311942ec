// What each vector unit's copy of the multi-buffer rounds offers: how many
// states it holds at once and its entry points, over lane-interleaved words
// (word i of lane k at [i * lanes + k]). Internal to multi_hash.cpp and the
// multi_hash_<unit>.cpp files; crypto/multi_hash.h is the interface.
#ifndef ENCCHECK_MULTI_HASH_UNITS_H
#define ENCCHECK_MULTI_HASH_UNITS_H

#include "crypto/stop.h"

namespace crypto::multi_units {

struct Rounds {
	// States at once: SHA-512's, SHA-1's.
	int sha512_lanes;
	int sha1_lanes;
	// Compresses `blocks` consecutive blocks of 16 words a lane into the
	// state (8 words of SHA-512, 5 of SHA-1).
	void (*sha512_blocks)(unsigned long long *state, const unsigned long long *words, unsigned long blocks);
	void (*sha1_blocks)(unsigned *state, const unsigned *words, unsigned long blocks);
	// Office's rounds H = H(counter || H) from 0 to rounds - 1 on the
	// digests in place.
	void (*sha512_office)(unsigned long long *digest, unsigned rounds);
	void (*sha1_office)(unsigned *digest, unsigned rounds);
	// PBKDF2-HMAC-SHA1's rounds after U_1: from the keyed inner and outer
	// states and U_1, `more` rounds, their XOR with U_1 into `t`.
	void (*sha1_hmac)(const unsigned *inner, const unsigned *outer, const unsigned *u, unsigned *t,
			  unsigned long more);
};

// Each unit's copy; avx2 and avx512 only where the compiler targets x86
// (multi_hash.cpp asks the processor before using them).
extern const Rounds scalar;
#if defined(__x86_64__) || defined(__i386__)
#define ENCCHECK_MULTI_HASH_X86 1
extern const Rounds avx2;
extern const Rounds avx512;
#endif

} // namespace crypto::multi_units

#endif
