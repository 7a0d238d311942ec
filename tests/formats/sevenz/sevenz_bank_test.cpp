// The bank of known passwords on 7z archives, against fixtures that 7-Zip
// locked (tests/data/bank/README.md).
#include "crypto/password.h"
#include "archive_bank_fixtures.h"
#include "bank_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

} // namespace
