// The stop of a run as the derivations and the bank's tries see it: with the
// thread's query saying stop, each returns at its next ask (every
// stop_check_rounds rounds), and the thread's cut-short note says so.
#include "crypto/archive_keys.h"
#include "crypto/bank_checks.h"
#include "crypto/crypto.h"
#include "crypto/multi_hash.h"
#include "crypto/stop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using crypto::Bytes;
using crypto::Hash;

bool always() { return true; }
bool never() { return false; }

// Says stop from its `stop_after`-th ask on (counting from 1).
int asks = 0, stop_after = 0;
bool counted()
{
	return ++asks >= stop_after;
}

Bytes bytes_of(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

const std::string salt = "0123456789abcdef";
const std::string password = "w\0r\0o\0n\0g\0"; // hashed as its bytes alone

// Asked to stop, the iterated hashes keep the rounds before the first ask:
// each gives what the rounds up to it give without a stop, on the library's
// loop and on every vector unit here, both hashes.
TEST(Stop, IteratedHashesEndAtTheFirstAsk)
{
	constexpr std::uint32_t rounds = 100000, kept = crypto::stop_check_rounds;
	for (const Hash h : {Hash::sha512, Hash::sha1}) {
		const auto whole = crypto::iterated_hash(h, bytes_of(salt), bytes_of(password), rounds);
		const auto short_one = crypto::iterated_hash(h, bytes_of(salt), bytes_of(password), kept);
		ASSERT_TRUE(whole && short_one);
		ASSERT_NE(whole->bytes, short_one->bytes);
		crypto::take_cut_short();
		{
			const crypto::StopScope scope(always);
			const auto stopped = crypto::iterated_hash(h, bytes_of(salt), bytes_of(password), rounds);
			ASSERT_TRUE(stopped);
			EXPECT_EQ(stopped->bytes, short_one->bytes);
		}
		EXPECT_TRUE(crypto::take_cut_short());
		if (!crypto::multi::batches(h))
			continue;
		for (const crypto::multi::Unit u : crypto::multi::units_here()) {
			const std::vector<Bytes> words(crypto::multi::lanes(h, u), bytes_of(password));
			std::vector<crypto::Digest> out(words.size());
			{
				const crypto::StopScope scope(always);
				ASSERT_TRUE(crypto::multi::iterated_hash_each(h, bytes_of(salt), words, rounds, out, u));
			}
			EXPECT_TRUE(crypto::take_cut_short()) << crypto::multi::unit_name(u);
			for (const crypto::Digest &d : out)
				EXPECT_EQ(d.bytes, short_one->bytes) << crypto::multi::unit_name(u);
			// A query that never says stop changes nothing.
			{
				const crypto::StopScope scope(never);
				ASSERT_TRUE(crypto::multi::iterated_hash_each(h, bytes_of(salt), words, rounds, out, u));
			}
			EXPECT_FALSE(crypto::take_cut_short());
			EXPECT_EQ(out[0].bytes, whole->bytes) << crypto::multi::unit_name(u);
		}
	}
}

// PBKDF2-HMAC-SHA1 in the vector lanes: U_1, then the rounds up to the first
// ask, so what PBKDF2 of one round more than the ask's gives.
TEST(Stop, Pbkdf2LanesEndAtTheFirstAsk)
{
	std::array<unsigned char, 20> short_one{};
	ASSERT_TRUE(crypto::pbkdf2(Hash::sha1, bytes_of(password), bytes_of(salt), crypto::stop_check_rounds + 1,
				   short_one));
	for (const crypto::multi::Unit u : crypto::multi::units_here()) {
		const std::vector<Bytes> words(crypto::multi::lanes(Hash::sha1, u), bytes_of(password));
		std::vector<crypto::multi::Sha1Block> out(words.size());
		{
			const crypto::StopScope scope(always);
			ASSERT_TRUE(crypto::multi::pbkdf2_sha1_block_each(words, bytes_of(salt), 100000, 1, out, u));
		}
		EXPECT_TRUE(crypto::take_cut_short());
		for (const auto &block : out)
			EXPECT_EQ(block, short_one) << crypto::multi::unit_name(u);
	}
}

// 7z's 2^19 rounds end after their first batch: another key, noted cut.
TEST(Stop, SevenzKeyEndsEarly)
{
	const auto whole = sevenz_key(bytes_of(salt), bytes_of(password), 19);
	ASSERT_TRUE(whole);
	crypto::take_cut_short();
	const crypto::StopScope scope(always);
	const auto stopped = sevenz_key(bytes_of(salt), bytes_of(password), 19);
	EXPECT_TRUE(crypto::take_cut_short());
	ASSERT_TRUE(stopped);
	EXPECT_NE(*stopped, *whole);
}

// The bank asks its query before each try and after it: stopped, it makes
// no more tries and its answer is unknown, noted cut; without a query, or
// one that never stops, it tries the whole bank.
TEST(Stop, BankTriesEndAtTheQuery)
{
	PasswordBank bank;
	for (std::size_t k = 1; k <= 10; ++k)
		bank.passwords.push_back({.line = k, .utf8 = "p" + std::to_string(k)});
	struct Case {
		bool (*stop)();
		int stop_after; // for `counted`
		std::size_t checked;
		Opens opens;
		bool cut;
	};
	// `counted`'s asks: before try 1, after it, before try 2, ...
	const std::vector<Case> cases = {
	    {nullptr, 0, 10, Opens::no, false},
	    {never, 0, 10, Opens::no, false},
	    {always, 0, 0, Opens::unknown, true},
	    {counted, 1, 0, Opens::unknown, true},
	    {counted, 2, 1, Opens::unknown, true},
	    {counted, 7, 3, Opens::unknown, true},
	};
	for (const Case &c : cases) {
		bank.stop = c.stop;
		asks = 0;
		stop_after = c.stop_after;
		crypto::take_cut_short();
		std::size_t checked = 0;
		const BankAnswer a = try_bank(bank, [&](const BankPassword &) {
			++checked;
			return Opens::no;
		});
		EXPECT_EQ(checked, c.checked) << c.stop_after;
		EXPECT_EQ(a.opens, c.opens) << c.stop_after;
		EXPECT_EQ(crypto::take_cut_short(), c.cut) << c.stop_after;
	}
	// The scope ends with the bank's tries: the thread asks nothing after.
	EXPECT_FALSE(crypto::stop_requested());
}

} // namespace
