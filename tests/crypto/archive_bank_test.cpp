// The bank of known passwords on 7z archives, against fixtures that 7-Zip
// locked (tests/data/bank/README.md), and the cache that keeps the keys
// derived from the bank for the next file with the same salt.
#include "crypto/archive_keys.h"
#include "crypto/bank_checks.h"
#include "crypto/derivation_cache.h"
#include "crypto/password.h"
#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/rar/bank.h"
#include "formats/sevenz/bank.h"
#include "bank_fixtures.h"
#include "pdf_fixtures.h"
#include "rar_writer.h"
#include "verifier_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

BankAnswer sevenz_answer(const std::string &bytes, const PasswordBank &bank)
{
	MemorySource src(bytes);
	return sevenz_bank(src, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), bank);
}

// --- 7-Zip's key

TEST(SevenzKey, AsPythonsHashlibDerivesIt)
{
	// The expected keys: Python's hashlib over the same rounds.
	struct Case {
		std::string salt;
		std::u16string password;
		unsigned power;
		const char *key;
	};
	const Case cases[] = {
	    {"", u"pw", 0, "790a887db471a8b0d499ada6592905fd57f9b6b5a7a004fb2ddcc926abfcc8b7"},
	    {"", u"7z-aes-pw", 6, "e8ba6a2033b8411afcb8a8741f6b1e12cfce23c95c9ed5b41749d36238e705ee"},
	    {"\x01\x02\x03", u"caf\u00e9", 10, "fd6d9c60c2d39958ceb7850bab980488fe4e54a3c268047be456ee98e4c0098a"},
	    // Power 0x3F: the salt and password themselves, zero-filled.
	    {"\x09\x08", u"abc", 0x3F, "0908610062006300000000000000000000000000000000000000000000000000"},
	};
	for (const Case &c : cases) {
		const std::vector<unsigned char> pw = utf16le(c.password);
		const auto key = sevenz_key({reinterpret_cast<const unsigned char *>(c.salt.data()), c.salt.size()}, pw,
					    c.power);
		ASSERT_TRUE(key) << c.key;
		EXPECT_EQ(hex(*key), c.key);
	}
	EXPECT_FALSE(sevenz_key({}, {}, sevenz_max_cycles_power + 1));
}

// --- 7z archives

TEST(BankSevenz, Fixtures)
{
	const PasswordBank other = bank_of("autumn\n7Z-AES-PW\n\n");
	struct Case {
		const char *file;
		Opens opens; // with bank.txt, whose line 9 is 7z-aes-pw
	};
	const Case cases[] = {
	    {"7z-aes.7z", Opens::yes},	       {"7z-aes-lzma.7z", Opens::yes},
	    {"7z-aes-copy.7z", Opens::yes},    {"7z-aes-names.7z", Opens::yes},
	    {"7z-aes-outside.7z", Opens::no},  {"7z-aes-names-outside.7z", Opens::no},
	    // BCJ before LZMA2: no folder the check decodes, and no try made.
	    {"7z-aes-bcj.7z", Opens::unknown},
	};
	for (const Case &c : cases) {
		const std::string bytes = bank_file(c.file);
		const BankAnswer a = sevenz_answer(bytes, fixture_bank());
		EXPECT_EQ(a.opens, c.opens) << c.file;
		EXPECT_EQ(a.line, c.opens == Opens::yes ? 9u : 0u) << c.file;
		EXPECT_EQ(a.tries, c.opens == Opens::unknown ? 0u : 9u) << c.file;
		EXPECT_EQ(sevenz_answer(bytes, other).opens, c.opens == Opens::unknown ? Opens::unknown : Opens::no)
		    << c.file;
	}
}

TEST(BankSevenz, TheRightPasswordOnDamagedDataIsNoMatch)
{
	// A byte of the encrypted bytes that a try decodes changed: the CRC no
	// longer matches, so the right password opens nothing. Cut short, the
	// reader finds damage and no try is made.
	const PasswordBank bank = bank_of("7z-aes-pw\n");
	for (const char *file : {"7z-aes-copy.7z", "7z-aes.7z", "7z-aes-names.7z"}) {
		std::string bytes = bank_file(file);
		std::string flipped = bytes;
		// The members' data start at 40; an encrypted header lies last,
		// before the end header that the signature header points to.
		const bool names = std::string(file) == "7z-aes-names.7z";
		const std::size_t end_header = 32 + static_cast<unsigned char>(bytes[12]) +
					       256 * static_cast<unsigned char>(bytes[13]);
		const std::size_t at = names ? end_header - 40 : 40;
		flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
		EXPECT_EQ(sevenz_answer(bytes, bank).opens, Opens::yes) << file;
		EXPECT_EQ(sevenz_answer(flipped, bank).opens, Opens::no) << file;
		const BankAnswer cut = sevenz_answer(bytes.substr(0, bytes.size() - 9), bank);
		EXPECT_EQ(cut.opens, Opens::unknown) << file;
		EXPECT_EQ(cut.tries, 0u) << file;
	}
}

// --- RAR 5

// The check value of "rar5-pw" under the writer's salts and its checksum:
// Python's hashlib.pbkdf2_hmac over 2^15 + 32 rounds, folded to 8 bytes.
// 7-Zip takes the file record's as right (a CRC error on the writer's
// noise) and says "Wrong password" for any other password.
std::string unhex(const std::string &h)
{
	std::string out;
	for (std::size_t k = 0; k + 1 < h.size(); k += 2)
		out += static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16));
	return out;
}
const std::string record_check = unhex("9aa25a79a46211fa" "a7b06e9b"); // salt rar_noise(16, 5)
const std::string header_check = unhex("76e3331c97d71bc2" "90d4696e"); // salt rar_noise(16, 21)

BankAnswer rar_answer(const std::string &bytes, const PasswordBank &bank)
{
	MemorySource src(bytes);
	return rar_bank(src, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), bank);
}

TEST(Rar5Check, AsPythonsHashlibDerivesIt)
{
	const std::string salt = rar_noise(16, 5);
	const crypto::Bytes s{reinterpret_cast<const unsigned char *>(salt.data()), salt.size()};
	const std::string pw = "rar5-pw", cafe = "caf\xC3\xA9";
	const auto a = rar5_check({reinterpret_cast<const unsigned char *>(pw.data()), pw.size()}, s, 15);
	const auto b = rar5_check({reinterpret_cast<const unsigned char *>(cafe.data()), cafe.size()}, s, 4);
	ASSERT_TRUE(a && b);
	EXPECT_EQ(hex(*a), "9aa25a79a46211fa");
	EXPECT_EQ(hex(*b), "852e1fc44fb77b40");
	EXPECT_FALSE(rar5_check({}, s, rar5_max_kdf_count + 1));
}

TEST(BankRar5, TheCheckValueSettlesIt)
{
	const PasswordBank bank = bank_of("autumn\nrar5-pw\n");
	const PasswordBank other = bank_of("autumn\nRAR5-PW\n\n");
	const std::vector<RarEntry> entries = {{"a.txt", "plain", false}, {"b.txt", "locked data", true}};
	RarLayout entries_layout, names_layout;
	entries_layout.rar5_check = record_check;
	names_layout.rar5_check = header_check;
	names_layout.encrypted_headers = true;
	RarLayout bad_sum = entries_layout;
	bad_sum.rar5_check[9] = static_cast<char>(bad_sum.rar5_check[9] ^ 1);
	struct Case {
		std::string archive;
		Opens in_bank, other;
		std::size_t tries;
	};
	const Case cases[] = {
	    {rar5_archive(entries, entries_layout), Opens::yes, Opens::no, 2},
	    {rar5_archive(entries, names_layout), Opens::yes, Opens::no, 2},
	    // The check value's own checksum fails: damage, no try.
	    {rar5_archive(entries, bad_sum), Opens::unknown, Opens::unknown, 0},
	    // RAR 4: no check of the bank.
	    {rar4_archive(entries), Opens::unknown, Opens::unknown, 0},
	};
	for (const Case &c : cases) {
		const BankAnswer a = rar_answer(c.archive, bank);
		EXPECT_EQ(a.opens, c.in_bank);
		EXPECT_EQ(a.line, c.in_bank == Opens::yes ? 2u : 0u);
		EXPECT_EQ(a.tries, c.tries);
		EXPECT_EQ(rar_answer(c.archive, other).opens, c.other);
	}
}

// --- RAR 3 and 4, headers encrypted

// The key and IV of "rar4-pw" under the writer's salt rar_noise(8, 11), by
// Python's hashlib over the same rounds; 7-Zip lists the archives that
// they encrypt (`7z l -prar4-pw`).
const std::string rar4_key = unhex("eee80b6503f4547c6ec7ad24d8495b19");
const std::string rar4_iv = unhex("bcd1421f83895f37420f8effe754dc5c");

crypto::Bytes bytes_of(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// A RAR 4 archive of `entries` whose headers are encrypted under the key
// and IV above.
std::string rar4_hidden(const std::vector<RarEntry> &entries)
{
	RarLayout l;
	l.encrypted_headers = true;
	l.encrypt_header = [](const std::string &plain) {
		std::string out(plain.size(), '\0');
		EXPECT_TRUE(crypto::aes_cbc_encrypt(bytes_of(rar4_key), bytes_of(rar4_iv), bytes_of(plain),
						    {reinterpret_cast<unsigned char *>(out.data()), out.size()}));
		return out;
	};
	return rar4_archive(entries, l);
}

TEST(Rar3Key, AsPythonsHashlibDerivesIt)
{
	const std::vector<unsigned char> pw = utf16le(u"rar4-pw");
	const std::string salt = rar_noise(8, 11), other = "\x01\x02\x03\x04\x05\x06\x07\x08";
	const auto k = rar3_key(pw, bytes_of(salt));
	const auto k2 = rar3_key(pw, bytes_of(other));
	ASSERT_TRUE(k && k2);
	EXPECT_EQ(hex(k->key), hex(bytes_of(rar4_key)));
	EXPECT_EQ(hex(k->iv), hex(bytes_of(rar4_iv)));
	EXPECT_EQ(hex(k2->key), "0598611bd7940027a4318a0bdcc7c3a3");
	EXPECT_EQ(hex(k2->iv), "536cc822ea83a9fedf7a620aaa208818");
	// Past 28 units RAR's own SHA-1 differs from the standard one.
	EXPECT_FALSE(rar3_key(utf16le(std::u16string(29, u'a')), bytes_of(salt)));
	EXPECT_FALSE(rar3_key(pw, bytes_of(salt.substr(1))));
}

TEST(BankRar4, TwoHeadersConfirmIt)
{
	const PasswordBank bank = bank_of("autumn\nrar4-pw\n");
	const PasswordBank other = bank_of("autumn\nRAR4-PW\n" + std::string(29, 'a') + "\n");
	const std::vector<RarEntry> entries = {{"secret.txt", "minutes of the meeting\n", false}};
	const std::string good = rar4_hidden(entries);
	// The second header changed: the first checks, the second does not.
	std::string second_bad = good;
	second_bad[second_bad.size() - 3] = static_cast<char>(second_bad[second_bad.size() - 3] ^ 0x40);
	RarLayout plain_names;
	struct Case {
		std::string archive;
		Opens in_bank, other;
		std::size_t tries;
	};
	const Case cases[] = {
	    {good, Opens::yes, Opens::unknown, 2},
	    {second_bad, Opens::no, Opens::unknown, 2},
	    // The end header alone: nothing after it to confirm the first.
	    {rar4_hidden({}), Opens::unknown, Opens::unknown, 2},
	    // Names plain, data encrypted: only a decompression could tell.
	    {rar4_archive({{"b.txt", "locked", true}}), Opens::unknown, Opens::unknown, 0},
	};
	for (const Case &c : cases) {
		const BankAnswer a = rar_answer(c.archive, bank);
		EXPECT_EQ(a.opens, c.in_bank);
		EXPECT_EQ(a.line, c.in_bank == Opens::yes ? 2u : 0u);
		EXPECT_EQ(a.tries, c.tries);
		// The 29-unit password is not tried: unknown, not no.
		EXPECT_EQ(rar_answer(c.archive, other).opens, c.other);
	}
	EXPECT_EQ(rar_answer(good, bank_of("autumn\n")).opens, Opens::no);
}

// --- the cache of derivations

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
	DerivationCache cache;
	PasswordBank bank = bank_of("one\ntwo\nthree\n");
	bank.derivations = &cache;
	AgileParams p;
	const std::string info = agile_info(u"two", p);
	const crypto::Bytes bytes{reinterpret_cast<const unsigned char *>(info.data()), info.size()};
	EXPECT_EQ(ooxml_bank(bank, bytes, {}).line, 2u);
	EXPECT_EQ(cache.derivations(), 2u);
	EXPECT_EQ(ooxml_bank(bank, bytes, {}).line, 2u);
	EXPECT_EQ(cache.derivations(), 2u);
	p.salt = counting(16, 0x31);
	const std::string other = agile_info(u"none", p);
	EXPECT_EQ(ooxml_bank(bank, {reinterpret_cast<const unsigned char *>(other.data()), other.size()}, {}).opens,
		  Opens::no);
	EXPECT_EQ(cache.derivations(), 5u);
	// Standard encryption alike, by its own salt.
	const std::string standard = standard_info(u"three", 128, counting(16, 3), counting(16, 4));
	const crypto::Bytes sb{reinterpret_cast<const unsigned char *>(standard.data()), standard.size()};
	EXPECT_EQ(ooxml_bank(bank, sb, {}).line, 3u);
	EXPECT_EQ(ooxml_bank(bank, sb, {}).line, 3u);
	EXPECT_EQ(cache.derivations(), 8u);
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
