// Many SHA-512 and SHA-1 computations at once: the unit chosen at run time,
// the messages padded and laid out lane by lane for its rounds.
#include "crypto/multi_hash.h"

#include "crypto/multi_hash_units.h"

#include <algorithm>
#include <cstring>

namespace crypto::multi {

namespace {

namespace units = crypto::multi_units;

// Returns whether the processor (and its system, which must save the wider
// registers) runs `u`.
bool runs(Unit u)
{
	switch (u) {
	case Unit::scalar:
		return true;
#ifdef ENCCHECK_MULTI_HASH_X86
	case Unit::avx2:
		__builtin_cpu_init();
		return __builtin_cpu_supports("avx2");
	case Unit::avx512:
		__builtin_cpu_init();
		return __builtin_cpu_supports("avx512f");
#else
	default:
		break;
#endif
	}
	return false;
}

// The rounds of `u`, which must run here.
const units::Rounds &rounds_of(Unit u)
{
#ifdef ENCCHECK_MULTI_HASH_X86
	if (u == Unit::avx512)
		return units::avx512;
	if (u == Unit::avx2)
		return units::avx2;
#endif
	return units::scalar;
}

// What sets SHA-512 and SHA-1 apart for the padding and the layout.
struct Sha512 {
	using Word = unsigned long long;
	static constexpr std::size_t state_words = 8, block_bytes = 128, length_bytes = 16, digest_bytes = 64;
	// FIPS 180-4 §5.3.5.
	static constexpr Word iv[8] = {
		0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
		0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
	};
	static std::size_t lanes(const units::Rounds &r) { return static_cast<std::size_t>(r.sha512_lanes); }
	static void blocks(const units::Rounds &r, Word *state, const Word *words)
	{
		r.sha512_blocks(state, words, 1);
	}
};

struct Sha1 {
	using Word = unsigned;
	static constexpr std::size_t state_words = 5, block_bytes = 64, length_bytes = 8, digest_bytes = 20;
	// FIPS 180-4 §5.3.1.
	static constexpr Word iv[5] = {0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U, 0xc3d2e1f0U};
	static std::size_t lanes(const units::Rounds &r) { return static_cast<std::size_t>(r.sha1_lanes); }
	static void blocks(const units::Rounds &r, Word *state, const Word *words)
	{
		r.sha1_blocks(state, words, 1);
	}
};

// A hash's state for each of several computations, one after the other
// (state_words words each), as the callers hold them.
template <typename T> using States = std::vector<typename T::Word>;

// Returns the word at `at` read big-endian (FIPS 180-4 §3.1).
template <typename T> typename T::Word read_word(const unsigned char *at)
{
	typename T::Word w = 0;
	for (std::size_t k = 0; k < sizeof w; ++k)
		w = static_cast<typename T::Word>(w << 8 | at[k]);
	return w;
}

// Writes `w` big-endian at `at`.
template <typename T> void write_word(typename T::Word w, unsigned char *at)
{
	for (std::size_t k = sizeof w; k-- > 0;) {
		at[k] = static_cast<unsigned char>(w);
		w = static_cast<typename T::Word>(w >> 8);
	}
}

// Blocks of a message of `size` bytes after padding (FIPS 180-4 §5.1).
template <typename T> std::size_t padded_blocks(std::size_t size)
{
	return (size + 1 + T::length_bytes + T::block_bytes - 1) / T::block_bytes;
}

// Writes block `b` of `message` padded as FIPS 180-4 §5.1.1 and §5.1.2 say,
// `before` bytes of whole blocks having gone through the state ahead of it
// (an HMAC's key block), into `block`.
template <typename T>
void padded_block(Bytes message, std::uint64_t before, std::size_t b, unsigned char *block)
{
	const std::size_t n = message.size();
	const std::size_t blocks = padded_blocks<T>(n);
	const std::size_t from = b * T::block_bytes;
	std::memset(block, 0, T::block_bytes);
	if (from < n)
		std::memcpy(block, message.data() + from, std::min(T::block_bytes, n - from));
	if (n >= from && n < from + T::block_bytes)
		block[n - from] = 0x80;
	if (b + 1 == blocks) {
		// The length in bits, its high bytes past 2^64 zero.
		const std::uint64_t bits = (before + n) * 8;
		for (std::size_t k = 0; k < 8; ++k)
			block[T::block_bytes - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
	}
}

// Lays the states first..first + n of `flat` out lane by lane in `soa`
// (lanes wide; lanes past n zero), and back.
template <typename T>
void interleave(const typename T::Word *flat, std::size_t n, std::size_t lanes, typename T::Word *soa)
{
	std::fill(soa, soa + T::state_words * lanes, typename T::Word{0});
	for (std::size_t k = 0; k < n; ++k)
		for (std::size_t i = 0; i < T::state_words; ++i)
			soa[i * lanes + k] = flat[k * T::state_words + i];
}
template <typename T>
void deinterleave(const typename T::Word *soa, std::size_t n, std::size_t lanes, typename T::Word *flat)
{
	for (std::size_t k = 0; k < n; ++k)
		for (std::size_t i = 0; i < T::state_words; ++i)
			flat[k * T::state_words + i] = soa[i * lanes + k];
}

// Returns the states after hashing each of `messages` to its end, padding
// and all, from `start` (a state each, or SHA's initial value when empty)
// with `before` bytes already through it: the digests' words.
template <typename T>
States<T> digests(const units::Rounds &r, std::span<const Bytes> messages, const States<T> &start,
		  std::uint64_t before)
{
	using Word = typename T::Word;
	const std::size_t lanes = T::lanes(r);
	States<T> out(messages.size() * T::state_words);
	std::vector<Word> state(T::state_words * lanes), words(16 * lanes);
	std::vector<unsigned char> block(T::block_bytes);
	for (std::size_t first = 0; first < messages.size(); first += lanes) {
		const std::size_t n = std::min(lanes, messages.size() - first);
		if (start.empty()) {
			for (std::size_t i = 0; i < T::state_words; ++i)
				std::fill_n(state.begin() + static_cast<std::ptrdiff_t>(i * lanes), lanes, T::iv[i]);
		} else {
			interleave<T>(start.data() + first * T::state_words, n, lanes, state.data());
		}
		std::size_t most = 0;
		for (std::size_t k = 0; k < n; ++k)
			most = std::max(most, padded_blocks<T>(messages[first + k].size()));
		// Every lane runs the longest message's count of blocks; a lane
		// whose message has ended takes zeros, its digest kept as it ended.
		for (std::size_t b = 0; b < most; ++b) {
			std::fill(words.begin(), words.end(), Word{0});
			for (std::size_t k = 0; k < n; ++k) {
				if (b >= padded_blocks<T>(messages[first + k].size()))
					continue;
				padded_block<T>(messages[first + k], before, b, block.data());
				for (std::size_t i = 0; i < 16; ++i)
					words[i * lanes + k] = read_word<T>(block.data() + i * sizeof(Word));
			}
			T::blocks(r, state.data(), words.data());
			for (std::size_t k = 0; k < n; ++k)
				if (b + 1 == padded_blocks<T>(messages[first + k].size()))
					for (std::size_t i = 0; i < T::state_words; ++i)
						out[(first + k) * T::state_words + i] = state[i * lanes + k];
		}
	}
	// The blocks held passwords.
	wipe(block);
	wipe({reinterpret_cast<unsigned char *>(words.data()), words.size() * sizeof(Word)});
	return out;
}

// Writes the digest whose words are `words` into `d`.
template <typename T> void to_digest(const typename T::Word *words, Digest &d)
{
	d.size = T::digest_bytes;
	for (std::size_t i = 0; i < T::state_words; ++i)
		write_word<T>(words[i], d.bytes.data() + i * sizeof(typename T::Word));
}

// Overwrites the words `w` with zeros.
template <typename T> void wipe_words(std::vector<typename T::Word> &w)
{
	wipe({reinterpret_cast<unsigned char *>(w.data()), w.size() * sizeof(typename T::Word)});
}

// hash_each by T.
template <typename T>
void hash_each_by(const units::Rounds &r, std::span<const Bytes> messages, std::span<Digest> out)
{
	States<T> d = digests<T>(r, messages, {}, 0);
	for (std::size_t k = 0; k < messages.size(); ++k)
		to_digest<T>(d.data() + k * T::state_words, out[k]);
	wipe_words<T>(d);
}

// iterated_hash_each by T, whose Office rounds are `office`.
template <typename T>
void iterated_by(const units::Rounds &r, void (*office)(typename T::Word *, unsigned), Bytes salt,
		 std::span<const Bytes> passwords, std::uint32_t rounds, std::span<Digest> out)
{
	// H_0 of each: the salt then the password, one message.
	std::vector<std::vector<unsigned char>> joined(passwords.size());
	std::vector<Bytes> messages(passwords.size());
	for (std::size_t k = 0; k < passwords.size(); ++k) {
		joined[k].assign(salt.begin(), salt.end());
		joined[k].insert(joined[k].end(), passwords[k].begin(), passwords[k].end());
		messages[k] = joined[k];
	}
	States<T> h = digests<T>(r, messages, {}, 0);
	for (auto &j : joined)
		wipe(j);
	const std::size_t lanes = T::lanes(r);
	std::vector<typename T::Word> soa(T::state_words * lanes);
	for (std::size_t first = 0; first < passwords.size(); first += lanes) {
		const std::size_t n = std::min(lanes, passwords.size() - first);
		interleave<T>(h.data() + first * T::state_words, n, lanes, soa.data());
		office(soa.data(), rounds);
		deinterleave<T>(soa.data(), n, lanes, h.data() + first * T::state_words);
	}
	for (std::size_t k = 0; k < passwords.size(); ++k)
		to_digest<T>(h.data() + k * T::state_words, out[k]);
	wipe_words<T>(h);
	wipe_words<T>(soa);
}

} // namespace

std::vector<Unit> units_here()
{
	std::vector<Unit> out;
	for (Unit u : {Unit::scalar, Unit::avx2, Unit::avx512})
		if (runs(u))
			out.push_back(u);
	return out;
}

Unit best_unit()
{
	static const Unit best = units_here().back();
	return best;
}

const char *unit_name(Unit u)
{
	switch (u) {
	case Unit::scalar:
		return "scalar";
	case Unit::avx2:
		return "avx2";
	case Unit::avx512:
		return "avx512";
	}
	return "";
}

bool batches(Hash h)
{
	return h == Hash::sha1 || h == Hash::sha512;
}

std::size_t lanes(Hash h, Unit u)
{
	if (!runs(u) || !batches(h))
		return 1;
	return h == Hash::sha512 ? Sha512::lanes(rounds_of(u)) : Sha1::lanes(rounds_of(u));
}

bool hash_each(Hash h, std::span<const Bytes> messages, std::span<Digest> out, Unit u)
{
	if (!batches(h) || !runs(u) || out.size() != messages.size())
		return false;
	if (h == Hash::sha512)
		hash_each_by<Sha512>(rounds_of(u), messages, out);
	else
		hash_each_by<Sha1>(rounds_of(u), messages, out);
	return true;
}

bool iterated_hash_each(Hash h, Bytes salt, std::span<const Bytes> passwords, std::uint32_t rounds,
			std::span<Digest> out, Unit u)
{
	if (!batches(h) || !runs(u) || out.size() != passwords.size())
		return false;
	const units::Rounds &r = rounds_of(u);
	if (h == Hash::sha512)
		iterated_by<Sha512>(r, r.sha512_office, salt, passwords, rounds, out);
	else
		iterated_by<Sha1>(r, r.sha1_office, salt, passwords, rounds, out);
	return true;
}

bool pbkdf2_sha1_block_each(std::span<const Bytes> passwords, Bytes salt, unsigned long iterations,
			    std::uint32_t block, std::span<Sha1Block> out, Unit u)
{
	if (iterations == 0 || block == 0 || !runs(u) || out.size() != passwords.size())
		return false;
	const units::Rounds &r = rounds_of(u);
	const std::size_t count = passwords.size();
	const std::size_t lanes = Sha1::lanes(r);
	// RFC 2104 §2: a key longer than the block is its hash; the key blocks
	// XOR ipad and XOR opad, one compression each, give the keyed states.
	std::vector<Bytes> keys(count);
	std::vector<Digest> long_keys(count);
	for (std::size_t k = 0; k < count; ++k) {
		keys[k] = passwords[k];
		if (passwords[k].size() > Sha1::block_bytes) {
			hash_each_by<Sha1>(r, passwords.subspan(k, 1), std::span<Digest>(&long_keys[k], 1));
			keys[k] = long_keys[k].view();
		}
	}
	States<Sha1> inner(count * Sha1::state_words), outer(count * Sha1::state_words);
	std::vector<unsigned> soa(Sha1::state_words * lanes), words(16 * lanes);
	std::array<unsigned char, Sha1::block_bytes> pad{};
	for (const auto &[pad_byte, keyed] : {std::pair{0x36, &inner}, std::pair{0x5c, &outer}}) {
		for (std::size_t first = 0; first < count; first += lanes) {
			const std::size_t n = std::min(lanes, count - first);
			std::fill(words.begin(), words.end(), 0U);
			for (std::size_t k = 0; k < n; ++k) {
				pad.fill(static_cast<unsigned char>(pad_byte));
				const Bytes key = keys[first + k];
				for (std::size_t i = 0; i < key.size(); ++i)
					pad[i] = static_cast<unsigned char>(pad[i] ^ key[i]);
				for (std::size_t i = 0; i < 16; ++i)
					words[i * lanes + k] = read_word<Sha1>(pad.data() + 4 * i);
			}
			for (std::size_t i = 0; i < Sha1::state_words; ++i)
				std::fill_n(soa.begin() + static_cast<std::ptrdiff_t>(i * lanes), lanes, Sha1::iv[i]);
			Sha1::blocks(r, soa.data(), words.data());
			deinterleave<Sha1>(soa.data(), n, lanes, keyed->data() + first * Sha1::state_words);
		}
	}
	// RFC 8018 §5.2 step 3: U_1 = PRF(P, S || INT(i)), the inner hash from
	// the keyed state over the salt and the block's number, the outer over
	// the inner's digest.
	std::vector<unsigned char> salted(salt.begin(), salt.end());
	for (int k = 3; k >= 0; --k)
		salted.push_back(static_cast<unsigned char>(block >> (8 * k)));
	const std::vector<Bytes> salt_messages(count, Bytes(salted));
	States<Sha1> first_inner = digests<Sha1>(r, salt_messages, inner, Sha1::block_bytes);
	std::vector<std::array<unsigned char, 20>> inner_digests(count);
	std::vector<Bytes> inner_messages(count);
	for (std::size_t k = 0; k < count; ++k) {
		for (std::size_t i = 0; i < Sha1::state_words; ++i)
			write_word<Sha1>(first_inner[k * Sha1::state_words + i], inner_digests[k].data() + 4 * i);
		inner_messages[k] = inner_digests[k];
	}
	States<Sha1> t = digests<Sha1>(r, inner_messages, outer, Sha1::block_bytes);
	// The rounds after the first, lane by lane; `t` goes in as U_1 and comes
	// out as T_i, their XOR.
	std::vector<unsigned> si(soa.size()), so(soa.size()), su(soa.size());
	for (std::size_t first = 0; first < count; first += lanes) {
		const std::size_t n = std::min(lanes, count - first);
		interleave<Sha1>(inner.data() + first * Sha1::state_words, n, lanes, si.data());
		interleave<Sha1>(outer.data() + first * Sha1::state_words, n, lanes, so.data());
		interleave<Sha1>(t.data() + first * Sha1::state_words, n, lanes, su.data());
		r.sha1_hmac(si.data(), so.data(), su.data(), soa.data(), iterations - 1);
		deinterleave<Sha1>(soa.data(), n, lanes, t.data() + first * Sha1::state_words);
	}
	for (std::size_t k = 0; k < count; ++k)
		for (std::size_t i = 0; i < Sha1::state_words; ++i)
			write_word<Sha1>(t[k * Sha1::state_words + i], out[k].data() + 4 * i);
	// Everything here but the salt is the passwords' or their keys'.
	for (Digest &d : long_keys)
		wipe(d.bytes);
	wipe(pad);
	for (auto &d : inner_digests)
		wipe(d);
	for (auto *w : {&inner, &outer, &first_inner, &t, &soa, &words, &si, &so, &su})
		wipe_words<Sha1>(*w);
	return true;
}

} // namespace crypto::multi
