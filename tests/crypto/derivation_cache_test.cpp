// The cache that keeps the keys derived from the bank for the next file
// with the same salt: 7z, OOXML and RAR checks through it, its keys, its
// bound and its threads.
#include "crypto/derivation_cache.h"
#include "crypto/multi_hash.h"
#include "crypto/password.h"
#include "archive_bank_fixtures.h"
#include "bank_fixtures.h"
#include "verifier_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DerivationCache, TwoArchivesOfOneSaltCostOneDerivationAPassword)
{
	// 7-Zip writes no salt: every archive of the same rounds shares keys.
	DerivationCache cache;
	PasswordBank bank = fixture_bank();
	bank.derivations = &cache;
	EXPECT_EQ(sevenz_answer(bank_file("7z-aes.7z"), bank).line, 9u);
	EXPECT_EQ(cache.derivations(), 9u);
	EXPECT_EQ(sevenz_answer(bank_file("7z-aes-names.7z"), bank).line, 9u);
	EXPECT_EQ(sevenz_answer(bank_file("7z-aes-outside.7z"), bank).opens, Opens::no);
	EXPECT_EQ(cache.derivations(), 9u);
}

TEST(DerivationCache, CopiesOfOneWorkbookShareTheirDerivations)
{
	// Two agile packages of one salt, as copies of one workbook are: the
	// second costs no derivation; a third of another salt one a password.
	// With a vector unit the bank's three passwords are derived in one
	// batch, the third too though the second opens the first package;
	// without one, one at a time up to the one that opens it.
	const std::size_t first =
		crypto::multi::best_unit() == crypto::multi::Unit::scalar ? 2u : 3u;
	DerivationCache cache;
	PasswordBank bank = bank_of("one\ntwo\nthree\n");
	bank.derivations = &cache;
	AgileParams p;
	const std::string info = agile_info(u"two", p);
	const crypto::Bytes bytes{reinterpret_cast<const unsigned char *>(info.data()), info.size()};
	EXPECT_EQ(ooxml_bank(bank, bytes, {}).line, 2u);
	EXPECT_EQ(cache.derivations(), first);
	EXPECT_EQ(ooxml_bank(bank, bytes, {}).line, 2u);
	EXPECT_EQ(cache.derivations(), first);
	p.salt = counting(16, 0x31);
	const std::string other = agile_info(u"none", p);
	EXPECT_EQ(ooxml_bank(bank, {reinterpret_cast<const unsigned char *>(other.data()), other.size()}, {}).opens,
		  Opens::no);
	EXPECT_EQ(cache.derivations(), first + 3);
	// Standard encryption alike, by its own salt.
	const std::string standard = standard_info(u"three", 128, counting(16, 3), counting(16, 4));
	const crypto::Bytes sb{reinterpret_cast<const unsigned char *>(standard.data()), standard.size()};
	EXPECT_EQ(ooxml_bank(bank, sb, {}).line, 3u);
	EXPECT_EQ(ooxml_bank(bank, sb, {}).line, 3u);
	EXPECT_EQ(cache.derivations(), first + 6);
}

TEST(DerivationCache, RarArchivesOfOneSaltShareTheirChecks)
{
	DerivationCache cache;
	PasswordBank bank = bank_of("autumn\nrar5-pw\n");
	bank.derivations = &cache;
	RarLayout layout;
	layout.rar5_check = record_check;
	const std::string one = rar5_archive({{"b.txt", "locked", true}}, layout);
	const std::string two = rar5_archive({{"c.txt", "other data", true}}, layout);
	EXPECT_EQ(rar_answer(one, bank).line, 2u);
	EXPECT_EQ(rar_answer(two, bank).line, 2u);
	EXPECT_EQ(cache.derivations(), 2u);
	// RAR 4's headers of one salt: one derivation a password for both.
	DerivationCache four;
	PasswordBank bank4 = bank_of("autumn\nrar4-pw\n");
	bank4.derivations = &four;
	EXPECT_EQ(rar_answer(rar4_hidden({{"a.txt", "text", false}}), bank4).line, 2u);
	EXPECT_EQ(four.derivations(), 2u);
}

TEST(DerivationCache, KeysByEveryFieldOfTheirName)
{
	DerivationCache cache;
	int made = 0;
	const auto derive = [&]() -> std::optional<DerivedKey> {
		DerivedKey k;
		k.size = 1;
		k.bytes[0] = static_cast<unsigned char>(++made);
		return k;
	};
	const unsigned char salt_a[] = {1, 2}, salt_b[] = {1, 3};
	const DerivationId base{"7z-aes", 19, salt_a, 1, 16};
	std::vector<DerivationId> ids = {base, base, base, base, base};
	ids[1].scheme = "ooxml-agile";
	ids[2].parameters = 20;
	ids[3].salt = salt_b;
	ids[4].line = 2;
	for (const DerivationId &id : ids)
		EXPECT_EQ(cache.get(id, derive)->bytes[0], made);
	EXPECT_EQ(made, 5);
	// Asked again, each gives its own key without a derivation.
	for (std::size_t k = 0; k < ids.size(); ++k)
		EXPECT_EQ(cache.get(ids[k], derive)->bytes[0], k + 1);
	EXPECT_EQ(cache.derivations(), 5u);
	// Nothing derived is nothing kept.
	const DerivationId none{"none", 0, {}, 1, 0};
	EXPECT_FALSE(cache.get(none, [] { return std::optional<DerivedKey>(); }));
	EXPECT_FALSE(cache.get(none, [] { return std::optional<DerivedKey>(); }));
	EXPECT_EQ(cache.derivations(), 7u);
}

TEST(DerivationCache, BoundedTheOldestKeyGoes)
{
	DerivationCache cache;
	const auto derive = [] { return std::optional<DerivedKey>(DerivedKey{}); };
	for (std::size_t line = 1; line <= derivation_cache_max_keys + 1; ++line)
		cache.get({"s", 0, {}, line, 0}, derive);
	EXPECT_EQ(cache.derivations(), derivation_cache_max_keys + 1);
	cache.get({"s", 0, {}, derivation_cache_max_keys + 1, 0}, derive);
	EXPECT_EQ(cache.derivations(), derivation_cache_max_keys + 1);
	cache.get({"s", 0, {}, 1, 0}, derive);
	EXPECT_EQ(cache.derivations(), derivation_cache_max_keys + 2);
}

TEST(DerivationCache, ThreadsShareIt)
{
	// Under ThreadSanitizer in CI: threads asking for the same keys at once,
	// each key derived once, by the first to ask, the others waiting for it.
	DerivationCache cache;
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&cache] {
			for (std::size_t line = 1; line <= 200; ++line) {
				const auto key = cache.get({"s", 0, {}, line, 0}, [line] {
					DerivedKey k;
					k.size = 1;
					k.bytes[0] = static_cast<unsigned char>(line);
					return std::optional<DerivedKey>(k);
				});
				EXPECT_EQ(key->bytes[0], static_cast<unsigned char>(line));
			}
		});
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(cache.derivations(), 200u);
}

} // namespace
