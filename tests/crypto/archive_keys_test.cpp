// The keys and check values of 7z and RAR archives derived from a password,
// against those Python's hashlib derives over the same rounds.
#include "crypto/archive_keys.h"
#include "crypto/password.h"
#include "archive_bank_fixtures.h"
#include "bank_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

} // namespace
