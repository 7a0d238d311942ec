// The multi-buffer hashes on every unit this processor runs, the scalar path
// among them, against libgcrypt's results for the same inputs: messages of
// many lengths (one block, its edges, several blocks), Office's iterated
// hash and PBKDF2-HMAC-SHA1 blocks over one salt.
#include "crypto/crypto.h"
#include "crypto/multi_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using crypto::Bytes;
using crypto::Hash;
using crypto::multi::Unit;

// `n` bytes from `rng`.
std::vector<unsigned char> random_bytes(std::mt19937 &rng, std::size_t n)
{
	std::vector<unsigned char> out(n);
	for (auto &b : out)
		b = static_cast<unsigned char>(rng());
	return out;
}

// Random inputs of the lengths `sizes` and the views of them.
struct Inputs {
	std::vector<std::vector<unsigned char>> bytes;
	std::vector<Bytes> views;
	Inputs(std::mt19937 &rng, const std::vector<std::size_t> &sizes)
	{
		for (std::size_t n : sizes) {
			bytes.push_back(random_bytes(rng, n));
			// An empty input somewhere, as an empty line of a bank is:
			// libgcrypt refuses a null pointer for a password.
			bytes.back().reserve(1);
		}
		for (const auto &b : bytes)
			views.emplace_back(b);
	}
};

// The edges of SHA-1's 64-byte and SHA-512's 128-byte blocks, where the
// padding's 0x80 and length move to a block of their own, and messages of
// several blocks; 37 of them, a number no unit's lanes divide.
std::vector<std::size_t> message_sizes()
{
	std::vector<std::size_t> sizes = {0,   1,   3,   55,  56,  57,  63,  64,  65,  111, 112, 113,
					  119, 120, 127, 128, 129, 191, 192, 200, 239, 240, 255, 256,
					  257, 300, 383, 384, 385, 511, 512, 513, 700, 1000, 1023};
	sizes.push_back(2);
	sizes.push_back(4096);
	return sizes;
}

std::string hex(Bytes b)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (unsigned char c : b) {
		out.push_back(digits[c >> 4]);
		out.push_back(digits[c & 15]);
	}
	return out;
}

class EachUnit : public ::testing::TestWithParam<Unit> {};

TEST_P(EachUnit, HashEachGivesLibgcryptsDigests)
{
	std::mt19937 rng(1);
	const Inputs in(rng, message_sizes());
	for (Hash h : {Hash::sha1, Hash::sha512}) {
		std::vector<crypto::Digest> out(in.views.size());
		ASSERT_TRUE(crypto::multi::hash_each(h, in.views, out, GetParam()));
		for (std::size_t k = 0; k < in.views.size(); ++k) {
			const auto want = crypto::hash(h, {in.views[k]});
			ASSERT_TRUE(want);
			EXPECT_EQ(hex(out[k].view()), hex(want->view()))
				<< "hash " << static_cast<int>(h) << ", " << in.views[k].size() << " bytes";
		}
	}
}

TEST_P(EachUnit, IteratedHashGivesLibgcryptsOverOneSalt)
{
	std::mt19937 rng(2);
	// Passwords whose H_0 with the salt takes one block or several.
	const Inputs pw(rng, {0, 2, 8, 16, 30, 47, 48, 100, 110, 111, 112, 200, 300});
	struct Case {
		Hash h;
		std::size_t salt;
		std::uint32_t rounds;
	};
	const Case cases[] = {
	    {Hash::sha512, 16, 0}, {Hash::sha512, 16, 1},  {Hash::sha512, 16, 1000},
	    {Hash::sha512, 0, 3},  {Hash::sha512, 64, 70}, {Hash::sha1, 16, 0},
	    {Hash::sha1, 16, 1},   {Hash::sha1, 16, 1000}, {Hash::sha1, 40, 5},
	};
	for (const Case &c : cases) {
		const auto salt = random_bytes(rng, c.salt);
		std::vector<crypto::Digest> out(pw.views.size());
		ASSERT_TRUE(crypto::multi::iterated_hash_each(c.h, salt, pw.views, c.rounds, out, GetParam()));
		for (std::size_t k = 0; k < pw.views.size(); ++k) {
			const auto want = crypto::iterated_hash(c.h, salt, pw.views[k], c.rounds);
			ASSERT_TRUE(want);
			EXPECT_EQ(hex(out[k].view()), hex(want->view()))
				<< "hash " << static_cast<int>(c.h) << ", salt " << c.salt << ", rounds " << c.rounds
				<< ", password of " << pw.views[k].size() << " bytes";
		}
	}
}

TEST_P(EachUnit, Pbkdf2BlocksGiveLibgcryptsKeyBytes)
{
	std::mt19937 rng(3);
	// Keys up to HMAC's 64-byte block, and longer ones, which HMAC hashes.
	const Inputs pw(rng, {0, 1, 6, 20, 33, 63, 64, 65, 100, 130, 9, 12, 3, 44, 51, 8, 7, 25});
	struct Case {
		std::size_t salt;
		unsigned long iterations;
		std::uint32_t block;
	};
	// WinZip's salts (8, 12, 16 bytes) and 1,000 rounds, its verifiers'
	// blocks 2 to 4; a salt whose U_1 takes two blocks after the key's.
	// (libgcrypt refuses an empty salt.)
	const Case cases[] = {
	    {16, 1000, 4}, {12, 1000, 3}, {8, 1000, 2}, {16, 1, 1}, {16, 2, 1},
	    {1, 3, 2},     {55, 4, 1},    {56, 4, 1},   {60, 7, 5},
	};
	for (const Case &c : cases) {
		const auto salt = random_bytes(rng, c.salt);
		std::vector<crypto::multi::Sha1Block> out(pw.views.size());
		ASSERT_TRUE(crypto::multi::pbkdf2_sha1_block_each(pw.views, salt, c.iterations, c.block, out,
								  GetParam()));
		for (std::size_t k = 0; k < pw.views.size(); ++k) {
			std::vector<unsigned char> want(20 * c.block);
			ASSERT_TRUE(crypto::pbkdf2(Hash::sha1, pw.views[k], salt, c.iterations, want));
			EXPECT_EQ(hex(out[k]), hex(Bytes(want).last(20)))
				<< "salt " << c.salt << ", " << c.iterations << " rounds, block " << c.block
				<< ", password of " << pw.views[k].size() << " bytes";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(MultiHash, EachUnit, ::testing::ValuesIn(crypto::multi::units_here()),
			 [](const ::testing::TestParamInfo<Unit> &i) { return crypto::multi::unit_name(i.param); });

TEST(MultiHash, UnitsAndLanes)
{
	const auto units = crypto::multi::units_here();
	ASSERT_FALSE(units.empty());
	EXPECT_EQ(units.front(), Unit::scalar);
	EXPECT_EQ(units.back(), crypto::multi::best_unit());
	struct Want {
		Unit u;
		std::size_t sha512, sha1;
	};
	for (const Want &w : {Want{Unit::scalar, 1, 1}, Want{Unit::avx2, 4, 8}, Want{Unit::avx512, 8, 16}}) {
		if (std::find(units.begin(), units.end(), w.u) == units.end())
			continue;
		EXPECT_EQ(crypto::multi::lanes(Hash::sha512, w.u), w.sha512) << crypto::multi::unit_name(w.u);
		EXPECT_EQ(crypto::multi::lanes(Hash::sha1, w.u), w.sha1) << crypto::multi::unit_name(w.u);
		EXPECT_EQ(crypto::multi::lanes(Hash::sha256, w.u), 1u);
	}
}

TEST(MultiHash, RefusesWhatItDoesNotTake)
{
	const std::vector<unsigned char> a = {'a'};
	const std::vector<Bytes> one = {Bytes(a)};
	std::vector<crypto::Digest> digest(1), none;
	std::vector<crypto::multi::Sha1Block> block(1);
	EXPECT_FALSE(crypto::multi::hash_each(Hash::sha256, one, digest));
	EXPECT_FALSE(crypto::multi::hash_each(Hash::sha1, one, none));
	EXPECT_FALSE(crypto::multi::iterated_hash_each(Hash::md5, a, one, 1, digest));
	EXPECT_FALSE(crypto::multi::pbkdf2_sha1_block_each(one, a, 0, 1, block));
	EXPECT_FALSE(crypto::multi::pbkdf2_sha1_block_each(one, a, 1, 0, block));
	// Nothing written when refused.
	EXPECT_EQ(digest[0].size, 0u);
	// And no input at all is no work.
	EXPECT_TRUE(crypto::multi::hash_each(Hash::sha512, {}, none));
}

} // namespace
