// The bank's tries in batches: try_bank_batched against try_bank, the
// cache's batch of keys, and the OOXML and WinZip AES banks, which derive a
// batch's passwords at once, against the one-password checks tried one
// after another.
#include "crypto/bank_checks.h"
#include "crypto/crypto.h"
#include "crypto/derivation_cache.h"
#include "crypto/odf_verifier.h"
#include "crypto/ooxml_verifier.h"
#include "crypto/zip_verifier.h"
#include "bank_fixtures.h"
#include "verifier_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

crypto::Bytes view(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// A bank of `n` lines "w1" .. "wn", with "café" (whose code page 437 form
// differs from its UTF-8) and the empty password among them.
PasswordBank words(std::size_t n)
{
	std::string text;
	for (std::size_t k = 1; k <= n; ++k)
		text += k == 5 ? "caf\xc3\xa9\n" : k == 6 ? "\n" : "w" + std::to_string(k) + "\n";
	return bank_of(text);
}

std::string described(const BankAnswer &a)
{
	return std::to_string(static_cast<int>(a.opens)) + " line " + std::to_string(a.line) + " tries " +
	       std::to_string(a.tries);
}

TEST(BankBatches, AnswersAsOneAtATimeInEveryBatchSize)
{
	const PasswordBank bank = words(10);
	struct Case {
		std::size_t yes, unknown, max_tries;
	};
	// The first yes before, inside and at the end of a batch; an unknown
	// before it or alone; the bound inside a batch.
	const Case cases[] = {
	    {6, 0, 100}, {6, 2, 100}, {0, 0, 100}, {0, 9, 100}, {10, 0, 7}, {3, 0, 7}, {1, 0, 100}, {10, 0, 100},
	};
	for (const Case &c : cases) {
		const auto says = [&](const BankPassword &p) {
			return p.line == c.yes ? Opens::yes : p.line == c.unknown ? Opens::unknown : Opens::no;
		};
		const BankAnswer want = try_bank(bank, says, c.max_tries);
		for (const std::size_t batch : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{16}}) {
			std::vector<std::size_t> sizes;
			std::atomic<long long> left{0};
			PasswordBank counted = bank;
			counted.tries_left = &left;
			const BankAnswer got = try_bank_batched(counted, batch,
				[&](std::span<const BankPassword *const> ps, std::span<Opens> answers) {
					ASSERT_EQ(ps.size(), answers.size());
					sizes.push_back(ps.size());
					for (std::size_t k = 0; k < ps.size(); ++k)
						answers[k] = says(*ps[k]);
				}, c.max_tries);
			EXPECT_EQ(described(got), described(want)) << "batch " << batch << ", yes " << c.yes;
			// Whole batches but the last, which the bank or the bound cuts.
			for (std::size_t k = 0; k + 1 < sizes.size(); ++k)
				EXPECT_EQ(sizes[k], batch);
			EXPECT_EQ(left.load(), 0);
		}
	}
}

TEST(BankBatches, CacheDerivesOnlyTheKeysItHasNot)
{
	DerivationCache cache;
	const auto key = [](std::size_t line) {
		DerivedKey k;
		k.size = 1;
		k.bytes[0] = static_cast<unsigned char>(line);
		return k;
	};
	std::vector<DerivationId> ids;
	for (std::size_t line = 1; line <= 6; ++line)
		ids.push_back({"s", 0, {}, line, 0});
	cache.get(ids[1], [&] { return std::optional<DerivedKey>(key(2)); });
	std::vector<std::size_t> asked;
	const auto derive = [&](std::span<const std::size_t> which) {
		std::vector<std::optional<DerivedKey>> out;
		for (std::size_t k : which) {
			asked.push_back(k);
			// Line 4's derivation fails: nothing is kept for it.
			out.push_back(ids[k].line == 4 ? std::nullopt : std::optional<DerivedKey>(key(ids[k].line)));
		}
		return out;
	};
	const auto got = cache.get_many(ids, derive);
	EXPECT_EQ(asked, (std::vector<std::size_t>{0, 2, 3, 4, 5}));
	for (std::size_t k = 0; k < ids.size(); ++k) {
		ASSERT_EQ(got[k].has_value(), k != 3) << k;
		if (got[k]) {
			EXPECT_EQ(got[k]->bytes[0], ids[k].line);
		}
	}
	EXPECT_EQ(cache.derivations(), 6u);
	// Again: only the failed one is derived anew.
	asked.clear();
	cache.get_many(ids, derive);
	EXPECT_EQ(asked, (std::vector<std::size_t>{3}));
	// And with no cache, everything.
	asked.clear();
	derived_many(nullptr, ids, derive);
	EXPECT_EQ(asked.size(), ids.size());
}

TEST(BankBatches, ThreadsShareTheCachesBatches)
{
	// Under ThreadSanitizer in CI: threads asking for overlapping batches
	// and single keys at once; each key derived once, none waiting forever.
	DerivationCache cache;
	std::vector<std::thread> threads;
	for (std::size_t t = 0; t < 4; ++t)
		threads.emplace_back([&cache, t] {
			for (std::size_t first = 1 + t; first <= 200; first += 4) {
				std::vector<DerivationId> ids;
				for (std::size_t line = first; line < first + 8; ++line)
					ids.push_back({"s", 0, {}, line, 0});
				const auto got = cache.get_many(ids, [&](std::span<const std::size_t> which) {
					std::vector<std::optional<DerivedKey>> out;
					for (std::size_t k : which) {
						DerivedKey key;
						key.size = 1;
						key.bytes[0] = static_cast<unsigned char>(ids[k].line);
						out.emplace_back(key);
					}
					return out;
				});
				for (std::size_t k = 0; k < ids.size(); ++k)
					EXPECT_EQ(got[k]->bytes[0], static_cast<unsigned char>(ids[k].line));
				const auto one = cache.get({"s", 0, {}, first + 9, 0}, [&] {
					DerivedKey key;
					key.size = 1;
					key.bytes[0] = static_cast<unsigned char>(first + 9);
					return std::optional<DerivedKey>(key);
				});
				EXPECT_EQ(one->bytes[0], static_cast<unsigned char>(first + 9));
			}
		});
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(cache.derivations(), 209u);
}

TEST(BankBatches, OoxmlAnswersAsItsOnePasswordCheck)
{
	const PasswordBank bank = words(20);
	struct Case {
		const char *name;
		std::string info;
		std::size_t line;
	};
	std::vector<Case> cases;
	// Agile by SHA-512 and SHA-1, batched; by SHA-256, one at a time;
	// standard (SHA-1); each opened by a line early in a batch, late in a
	// later one, the last, or none.
	const std::pair<std::u16string, std::size_t> opening[] = {
	    {u"w2", 2}, {u"w11", 11}, {u"w20", 20}, {u"caf\u00e9", 5}, {u"none", 0}};
	for (const auto &[u, line] : opening) {
		AgileParams p;
		cases.push_back({"sha512", agile_info(u, p), line});
		AgileParams p1;
		p1.hash = "SHA1";
		p1.hash_id = crypto::Hash::sha1;
		cases.push_back({"sha1", agile_info(u, p1), line});
		AgileParams p256;
		p256.hash = "SHA256";
		p256.hash_id = crypto::Hash::sha256;
		cases.push_back({"sha256", agile_info(u, p256), line});
		cases.push_back({"standard", standard_info(u, 128, counting(16, 3), counting(16, 4)), line});
	}
	for (const Case &c : cases) {
		for (std::size_t max_tries : {std::size_t{100}, std::size_t{9}}) {
			const BankAnswer want = try_bank(bank, [&](const BankPassword &p) {
				return ooxml_opens(view(c.info), {}, p.utf16).opens;
			}, max_tries);
			if (max_tries == 100) {
				EXPECT_EQ(want.line, c.line) << c.name;
			}
			DerivationCache cache;
			PasswordBank cached = bank;
			cached.derivations = &cache;
			EXPECT_EQ(described(ooxml_bank(bank, view(c.info), {}, max_tries)), described(want)) << c.name;
			// Through the cache, twice: the second from its keys alone.
			EXPECT_EQ(described(ooxml_bank(cached, view(c.info), {}, max_tries)), described(want)) << c.name;
			const auto derived = cache.derivations();
			EXPECT_EQ(described(ooxml_bank(cached, view(c.info), {}, max_tries)), described(want)) << c.name;
			EXPECT_EQ(cache.derivations(), derived) << c.name;
		}
	}
}

// The stored bytes of a WinZip AES entry of `strength` for `password`: a
// salt, the verifier and authentication code that PBKDF2 and HMAC give
// (libgcrypt), and arbitrary bytes for the encrypted data, which a check
// only authenticates.
std::string winzip_entry(const std::string &password, int strength, bool bad_code = false)
{
	const std::size_t key = 8 + 8 * static_cast<std::size_t>(strength);
	const std::string salt = counting(key / 2, 0x41);
	std::vector<unsigned char> derived(2 * key + 2);
	EXPECT_TRUE(crypto::pbkdf2(crypto::Hash::sha1, view(password), view(salt), 1000, derived));
	const std::string data = "the encrypted bytes";
	auto mac = crypto::hmac(crypto::Hash::sha1, crypto::Bytes(derived).subspan(key, key), view(data));
	EXPECT_TRUE(mac);
	if (bad_code)
		mac->bytes[0] ^= 1;
	return salt + std::string(derived.end() - 2, derived.end()) + data +
	       std::string(mac->bytes.begin(), mac->bytes.begin() + 10);
}

TEST(BankBatches, WinZipAesAnswersAsItsOnePasswordCheck)
{
	const PasswordBank bank = words(40);
	struct Case {
		std::string password;
		int strength;
		bool bad_code;
		std::size_t line;
	};
	// Each strength, its verifier in another block; the UTF-8 and the code
	// page 437 form of "café"; the empty password; a right verifier whose
	// authentication code fails.
	const Case cases[] = {
	    {"w3", 3, false, 3},	   {"w17", 1, false, 17}, {"w40", 2, false, 40}, {"caf\xc3\xa9", 3, false, 5},
	    {"caf\x82", 1, false, 5}, {"", 2, false, 6},	  {"w33", 3, true, 0},	 {"none", 3, false, 0},
	};
	for (const Case &c : cases) {
		const std::string stored = winzip_entry(c.password, c.strength, c.bad_code);
		const WinZipAesEntry e{c.strength, view(stored)};
		for (std::size_t max_tries : {std::size_t{100}, std::size_t{20}}) {
			const BankAnswer want = try_bank(bank, [&](const BankPassword &p) {
				const Opens utf8 = winzip_aes_opens(e, view(p.utf8));
				if (utf8 == Opens::yes || !p.cp437 || *p.cp437 == p.utf8)
					return utf8;
				const Opens oem = winzip_aes_opens(e, view(*p.cp437));
				return oem == Opens::no ? utf8 : oem;
			}, max_tries);
			if (max_tries == 100) {
				EXPECT_EQ(want.line, c.line) << c.password;
			}
			EXPECT_EQ(described(winzip_aes_bank(bank, e, max_tries)), described(want)) << c.password;
		}
	}
	// An entry that the check cannot read is unknown for every password.
	const std::string stored = winzip_entry("w1", 3);
	EXPECT_EQ(winzip_aes_bank(bank, {4, view(stored)}).opens, Opens::unknown);
}

TEST(BankBatches, WinZipAesVerifierBlocks)
{
	const std::string stored(64, 'x');
	struct Case {
		int strength;
		std::uint32_t block;
		std::size_t offset, salt;
	};
	for (const Case &c : {Case{1, 2, 12, 8}, Case{2, 3, 8, 12}, Case{3, 4, 4, 16}}) {
		const auto v = winzip_aes_verifier({c.strength, view(stored)});
		ASSERT_TRUE(v);
		EXPECT_EQ(v->block, c.block);
		EXPECT_EQ(v->offset, c.offset);
		EXPECT_EQ(v->salt.size(), c.salt);
		EXPECT_EQ(v->stored.data(), v->salt.data() + c.salt);
	}
	EXPECT_FALSE(winzip_aes_verifier({0, view(stored)}));
	EXPECT_FALSE(winzip_aes_verifier({3, view(stored.substr(0, 27))}));
}

// An encrypted OpenDocument entry for `password`, made by libgcrypt: its
// manifest's values and its stored bytes, `size` bytes of content.
struct OdfEntry {
	std::string salt = counting(16, 0x21), iv, checksum, stored;
	OdfKeyValues v;
	OdfEntry(const std::string &password, bool aes, crypto::Hash start, std::size_t key_size, std::size_t size)
	{
		const std::string plain = counting(size, 0x05);
		iv = counting(aes ? 16 : 8, 0x61);
		v.checksum_type = aes ? "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k" : "SHA1/1K";
		v.algorithm = aes ? "http://www.w3.org/2001/04/xmlenc#aes256-cbc" : "Blowfish CFB";
		v.key_derivation = "PBKDF2";
		v.start_key = start == crypto::Hash::sha256 ? "http://www.w3.org/2000/09/xmldsig#sha256" : "SHA1";
		v.iterations = 1000;
		v.key_size = static_cast<std::uint32_t>(key_size);
		const auto start_key = crypto::hash(start, {view(password)});
		std::vector<unsigned char> key(key_size);
		EXPECT_TRUE(start_key && crypto::pbkdf2(crypto::Hash::sha1, start_key->view(), view(salt), 1000, key));
		const auto sum = crypto::hash(aes ? crypto::Hash::sha256 : crypto::Hash::sha1,
					      {view(plain.substr(0, odf_checksum_bytes))});
		checksum.assign(sum->bytes.begin(), sum->bytes.begin() + static_cast<std::ptrdiff_t>(sum->size));
		std::string in = plain;
		if (aes)
			in.append(16 - plain.size() % 16, static_cast<char>(16 - plain.size() % 16));
		stored.resize(in.size());
		auto *out = reinterpret_cast<unsigned char *>(stored.data());
		EXPECT_TRUE(aes ? crypto::aes_cbc_encrypt(key, view(iv), view(in), {out, in.size()})
				: crypto::blowfish_cfb_encrypt(key, view(iv), view(in), {out, in.size()}));
		v.salt = view(salt);
		v.iv = view(iv);
		v.checksum = view(checksum);
	}
	crypto::Bytes head() const { return view(stored).first(std::min(stored.size(), odf_head_bytes)); }
};

TEST(BankBatches, OdfAnswersAsItsOnePasswordCheck)
{
	const PasswordBank bank = words(40);
	struct Case {
		std::string password;
		bool aes;
		crypto::Hash start;
		std::size_t key_size, size, line;
	};
	// Blowfish's 16-byte key, one PBKDF2 block; AES's 24 and 32, two; a
	// whole entry, its padding taken away; the empty password.
	const Case cases[] = {
	    {"w3", false, crypto::Hash::sha1, 16, 3000, 3},
	    {"w21", true, crypto::Hash::sha256, 32, 3000, 21},
	    {"caf\xc3\xa9", true, crypto::Hash::sha256, 24, 100, 5},
	    {"", true, crypto::Hash::sha1, 16, 2000, 6},
	    {"w40", false, crypto::Hash::sha256, 16, 40, 40},
	    {"none", true, crypto::Hash::sha256, 32, 3000, 0},
	};
	for (const Case &c : cases) {
		const OdfEntry e(c.password, c.aes, c.start, c.key_size, c.size);
		ASSERT_TRUE(odf_derivation(e.v, e.head(), e.stored.size())) << c.password;
		for (std::size_t max_tries : {std::size_t{100}, std::size_t{20}}) {
			const BankAnswer want = try_bank(bank, [&](const BankPassword &p) {
				return odf_password_opens(e.v, e.head(), e.stored.size(), view(p.utf8));
			}, max_tries);
			if (max_tries == 100) {
				EXPECT_EQ(want.line, c.line) << c.password;
			}
			EXPECT_EQ(described(odf_bank(bank, e.v, e.head(), e.stored.size(), max_tries)), described(want))
				<< c.password;
		}
	}
}

} // namespace
