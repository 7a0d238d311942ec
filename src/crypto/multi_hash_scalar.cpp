// The multi-buffer rounds on the portable path: one state at a time, plain
// words, for a processor without a vector unit this program uses.
#include "crypto/multi_hash_units.h"
#include "crypto/multi_hash_rounds.h"

namespace {

using V64 = unsigned long long;
using V32 = unsigned;
constexpr int l512 = 1;
constexpr int l1 = 1;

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

const crypto::multi_units::Rounds crypto::multi_units::scalar = {
	l512, l1, sha512_blocks, sha1_blocks, sha512_office, sha1_office, sha1_hmac,
};

