// The bank of known passwords on RAR archives: RAR 5's check values and
// RAR 3 and 4's encrypted headers.
#include "crypto/password.h"
#include "archive_bank_fixtures.h"
#include "bank_fixtures.h"
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// --- RAR 5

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

// --- After a self-extracting stub

// The bank opens an archive after a stub as it opens the archive alone.
TEST(BankRar, AfterASelfExtractingStub)
{
	const PasswordBank bank = bank_of("autumn\nrar5-pw\nrar4-pw\n");
	const std::vector<RarEntry> entries = {{"a.txt", "plain", false}, {"b.txt", "locked data", true}};
	RarLayout names;
	names.rar5_check = header_check;
	names.encrypted_headers = true;
	const std::string stub = "MZ" + rar_noise(90 << 10, 51);
	for (const std::string &archive : {rar5_archive(entries, names), rar4_hidden(entries)}) {
		const std::string file = stub + archive;
		MemorySource src(file);
		const Classification c = classify(src, VerdictContext{"setup.exe", &bank});
		ASSERT_EQ(c.verdict, Classification::Verdict::encrypted);
		EXPECT_EQ(c.password, Classification::Password::known);
		EXPECT_EQ(c.password_line, rar_answer(archive, bank).line);
	}
}

} // namespace
