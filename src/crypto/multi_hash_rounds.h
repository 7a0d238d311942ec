// The rounds of SHA-512 and SHA-1 written once over a lane type V: a plain
// word for the portable path, a GCC vector of words for a vector unit, so
// that one text runs 1, 4, 8 or 16 independent states at once. Included only
// by the multi_hash_<unit>.cpp files, each after the target pragma of its
// unit and after every other header (crypto/stop.h, whose stop_requested()
// the rounds ask, comes by multi_hash_units.h), so that nothing but these
// templates (internal to that file) is compiled for the unit.
//
// Each state and block is held as arrays of V, word by word: lane k of
// state[i] is word i of the k-th computation.
#ifndef ENCCHECK_MULTI_HASH_ROUNDS_H
#define ENCCHECK_MULTI_HASH_ROUNDS_H

namespace {

// FIPS 180-4 §4.2.3: the 80 constants of SHA-512.
constexpr unsigned long long sha512_k[80] = {
	0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
	0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
	0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
	0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
	0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
	0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
	0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
	0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
	0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
	0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
	0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
	0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
	0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
	0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
	0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
	0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
	0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
	0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
	0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
	0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// FIPS 180-4 §5.3.5: SHA-512's initial hash value.
constexpr unsigned long long sha512_iv[8] = {
	0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
	0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// FIPS 180-4 §5.3.1: SHA-1's initial hash value.
constexpr unsigned sha1_iv[5] = {0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U, 0xc3d2e1f0U};

// FIPS 180-4 §3.2: the rotations, by a count known when compiling.
template <int n, typename V> inline V rotr64(V x)
{
	return (x >> n) | (x << (64 - n));
}
template <int n, typename V> inline V rotl32(V x)
{
	return (x << n) | (x >> (32 - n));
}

// FIPS 180-4 §6.4.2: one SHA-512 compression of the block `w` (16 words,
// already read big-endian) into the state `h` (8 words), in every lane.
template <typename V> inline void sha512_compress(V *h, const V *block)
{
	V w[16];
	for (int t = 0; t < 16; ++t)
		w[t] = block[t];
	V a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
	// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and a round's b ^ c is the
	// last round's a ^ b: one operation fewer a round.
	V bc = b ^ c;
	// Unrolled whole, so that the message schedule stays in registers and
	// the rotating names of §6.4.2 step 3 cost no moves.
#pragma GCC unroll 80
	for (int t = 0; t < 80; ++t) {
		if (t >= 16) {
			// §6.4.2 step 1, with σ0 and σ1 of §4.1.3 (4.12, 4.13).
			const V w2 = w[(t - 2) & 15], w15 = w[(t - 15) & 15];
			const V s0 = rotr64<1>(w15) ^ rotr64<8>(w15) ^ (w15 >> 7);
			const V s1 = rotr64<19>(w2) ^ rotr64<61>(w2) ^ (w2 >> 6);
			w[t & 15] += s0 + s1 + w[(t - 7) & 15];
		}
		// Σ1, Ch, Σ0, Maj of §4.1.3 (4.8 to 4.11).
		const V big_s1 = rotr64<14>(e) ^ rotr64<18>(e) ^ rotr64<41>(e);
		const V ch = g ^ (e & (f ^ g));
		const V t1 = hh + big_s1 + ch + sha512_k[t] + w[t & 15];
		const V big_s0 = rotr64<28>(a) ^ rotr64<34>(a) ^ rotr64<39>(a);
		const V ab = a ^ b;
		const V maj = b ^ (ab & bc);
		bc = ab;
		hh = g;
		g = f;
		f = e;
		e = d + t1;
		d = c;
		c = b;
		b = a;
		a = t1 + big_s0 + maj;
	}
	h[0] += a;
	h[1] += b;
	h[2] += c;
	h[3] += d;
	h[4] += e;
	h[5] += f;
	h[6] += g;
	h[7] += hh;
}

// FIPS 180-4 §6.1.2: one SHA-1 compression of the block `w` (16 words, read
// big-endian) into the state `h` (5 words), in every lane.
template <typename V> inline void sha1_compress(V *h, const V *block)
{
	V w[16];
	for (int t = 0; t < 16; ++t)
		w[t] = block[t];
	V a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#pragma GCC unroll 80
	for (int t = 0; t < 80; ++t) {
		if (t >= 16) {
			// §6.1.2 step 1 on a window of 16 words.
			const V x = w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15];
			w[t & 15] = rotl32<1>(x);
		}
		// The functions and constants of §4.1.1 and §4.2.1 by the round's
		// quarter.
		V f;
		unsigned k;
		if (t < 20) {
			f = d ^ (b & (c ^ d));
			k = 0x5a827999U;
		} else if (t < 40) {
			f = b ^ c ^ d;
			k = 0x6ed9eba1U;
		} else if (t < 60) {
			f = (b & c) | (d & (b | c));
			k = 0x8f1bbcdcU;
		} else {
			f = b ^ c ^ d;
			k = 0xca62c1d6U;
		}
		const V temp = rotl32<5>(a) + f + e + k + w[t & 15];
		e = d;
		d = c;
		c = rotl32<30>(b);
		b = a;
		a = temp;
	}
	h[0] += a;
	h[1] += b;
	h[2] += c;
	h[3] += d;
	h[4] += e;
}

// Loads lane-interleaved words (word i of lane k at at[i * lanes + k]) into
// V, and stores them back; memcpy, as the words need no alignment of V's.
template <typename V, typename W> inline V load(const W *at)
{
	V v;
	__builtin_memcpy(&v, at, sizeof v);
	return v;
}
template <typename V, typename W> inline void store(W *at, V v)
{
	__builtin_memcpy(at, &v, sizeof v);
}

// Runs `blocks` blocks through the states: state holds 8 (SHA-512) or 5
// (SHA-1) words of L lanes, words holds 16 words of L lanes per block.
template <typename V, int L, typename W, int S, void (*compress)(V *, const V *)>
inline void run_blocks(W *state, const W *words, unsigned long blocks)
{
	V h[S];
	for (int i = 0; i < S; ++i)
		h[i] = load<V>(state + i * L);
	for (unsigned long b = 0; b < blocks; ++b) {
		V w[16];
		for (int i = 0; i < 16; ++i)
			w[i] = load<V>(words + (b * 16 + static_cast<unsigned long>(i)) * L);
		compress(h, w);
	}
	for (int i = 0; i < S; ++i)
		store(state + i * L, h[i]);
}

// MS-OFFCRYPTO §2.3.4.11's rounds over SHA-512: for k from 0 to rounds - 1,
// H = SHA-512(k as 4 bytes lowest first || H), in every lane. `digest` holds
// H's 8 words (read big-endian) of L lanes, in and out.
template <typename V, int L> inline void sha512_office_rounds(unsigned long long *digest, unsigned rounds)
{
	V h[8];
	for (int i = 0; i < 8; ++i)
		h[i] = load<V>(digest + i * L);
	const V zero = h[0] ^ h[0];
	for (unsigned k = 0; k < rounds; ++k) {
		// A stopping run's lanes end here: their keys are dropped.
		if (k % crypto::stop_check_rounds == 0 && k != 0 && crypto::stop_requested())
			break;
		// The 68 bytes hashed fill one block (§5.1.2): the counter's 4
		// bytes then the hash shift H's words by half a word; 0x80 follows
		// and the length, 544 bits, ends the block.
		const unsigned long long counter = __builtin_bswap32(k);
		V w[16];
		w[0] = (zero + (counter << 32)) | (h[0] >> 32);
		for (int i = 1; i < 8; ++i)
			w[i] = (h[i - 1] << 32) | (h[i] >> 32);
		w[8] = (h[7] << 32) | 0x80000000ULL;
		for (int i = 9; i < 15; ++i)
			w[i] = zero;
		w[15] = zero + 544ULL;
		for (int i = 0; i < 8; ++i)
			h[i] = zero + sha512_iv[i];
		sha512_compress(h, w);
	}
	for (int i = 0; i < 8; ++i)
		store(digest + i * L, h[i]);
}

// The same rounds over SHA-1: H = SHA-1(k || H), H of 5 words.
template <typename V, int L> inline void sha1_office_rounds(unsigned *digest, unsigned rounds)
{
	V h[5];
	for (int i = 0; i < 5; ++i)
		h[i] = load<V>(digest + i * L);
	const V zero = h[0] ^ h[0];
	for (unsigned k = 0; k < rounds; ++k) {
		if (k % crypto::stop_check_rounds == 0 && k != 0 && crypto::stop_requested())
			break;
		// 24 bytes in one block (§5.1.1): the counter, H, 0x80, 192 bits.
		V w[16];
		w[0] = zero + __builtin_bswap32(k);
		for (int i = 0; i < 5; ++i)
			w[i + 1] = h[i];
		w[6] = zero + 0x80000000U;
		for (int i = 7; i < 15; ++i)
			w[i] = zero;
		w[15] = zero + 192U;
		for (int i = 0; i < 5; ++i)
			h[i] = zero + sha1_iv[i];
		sha1_compress(h, w);
	}
	for (int i = 0; i < 5; ++i)
		store(digest + i * L, h[i]);
}

// RFC 8018 §5.2 step 3's rounds after the first, HMAC-SHA1 (RFC 2104 §2)
// from the keyed states: `inner` and `outer` are SHA-1's state after the
// key XOR ipad and XOR opad blocks; `u` holds U_1 on entry; for `more`
// rounds U_j = HMAC(U_{j-1}) and `t` = U_1 ^ U_2 ^ ... on return. 5 words
// of L lanes each.
template <typename V, int L>
inline void sha1_hmac_rounds(const unsigned *inner, const unsigned *outer, const unsigned *u,
			     unsigned *t, unsigned long more)
{
	V in[5], out[5], cur[5], sum[5];
	for (int i = 0; i < 5; ++i) {
		in[i] = load<V>(inner + i * L);
		out[i] = load<V>(outer + i * L);
		cur[i] = load<V>(u + i * L);
		sum[i] = cur[i];
	}
	const V zero = in[0] ^ in[0];
	for (unsigned long j = 0; j < more; ++j) {
		if (j % crypto::stop_check_rounds == 0 && j != 0 && crypto::stop_requested())
			break;
		// Both hashes take 20 bytes after a 64-byte key block: one block
		// each, 0x80 after the digest and 84 bytes, 672 bits, at the end.
		V w[16];
		for (int i = 0; i < 5; ++i)
			w[i] = cur[i];
		w[5] = zero + 0x80000000U;
		for (int i = 6; i < 15; ++i)
			w[i] = zero;
		w[15] = zero + 672U;
		V h[5];
		for (int i = 0; i < 5; ++i)
			h[i] = in[i];
		sha1_compress(h, w);
		for (int i = 0; i < 5; ++i)
			w[i] = h[i];
		for (int i = 0; i < 5; ++i)
			h[i] = out[i];
		sha1_compress(h, w);
		for (int i = 0; i < 5; ++i) {
			cur[i] = h[i];
			sum[i] ^= h[i];
		}
	}
	for (int i = 0; i < 5; ++i)
		store(t + i * L, sum[i]);
}

// The entry points of multi_hash_units.h's Rounds for a unit of `L512`
// SHA-512 lanes in V64 and `L1` SHA-1 lanes in V32, each as Rounds says:
// each unit's file instantiates them where its target holds.
template <typename V64, int L512, typename V32, int L1> struct UnitEntries {
	static void sha512_blocks(unsigned long long *state, const unsigned long long *words, unsigned long blocks)
	{
		run_blocks<V64, L512, unsigned long long, 8, sha512_compress<V64>>(state, words, blocks);
	}
	static void sha1_blocks(unsigned *state, const unsigned *words, unsigned long blocks)
	{
		run_blocks<V32, L1, unsigned, 5, sha1_compress<V32>>(state, words, blocks);
	}
	static void sha512_office(unsigned long long *digest, unsigned rounds)
	{
		sha512_office_rounds<V64, L512>(digest, rounds);
	}
	static void sha1_office(unsigned *digest, unsigned rounds) { sha1_office_rounds<V32, L1>(digest, rounds); }
	static void sha1_hmac(const unsigned *inner, const unsigned *outer, const unsigned *u, unsigned *t,
			      unsigned long more)
	{
		sha1_hmac_rounds<V32, L1>(inner, outer, u, t, more);
	}
};

// Returns the Rounds of the unit UnitEntries<V64, L512, V32, L1> makes.
template <typename V64, int L512, typename V32, int L1> constexpr crypto::multi_units::Rounds unit_rounds()
{
	using E = UnitEntries<V64, L512, V32, L1>;
	return {L512, L1, E::sha512_blocks, E::sha1_blocks, E::sha512_office, E::sha1_office, E::sha1_hmac};
}

} // namespace

#endif
