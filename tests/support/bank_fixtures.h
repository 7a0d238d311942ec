// The tests' share of the bank's fixtures: the files of tests/data/bank,
// banks made from text, and bytes shown in hexadecimal.
#ifndef ENCCHECK_TEST_BANK_FIXTURES_H
#define ENCCHECK_TEST_BANK_FIXTURES_H

#include "crypto/crypto.h"
#include "crypto/password_bank.h"
#include "pdf_fixtures.h"

#include <gtest/gtest.h>

#include <string>

// The bytes of the file `name` of tests/data/bank.
inline std::string bank_file(const std::string &name)
{
	return slurp(std::string(ENCCHECK_BANK) + "/" + name);
}

// `b` in lowercase hexadecimal.
inline std::string hex(crypto::Bytes b)
{
	static constexpr char digits[] = "0123456789abcdef";
	std::string out;
	for (unsigned char c : b) {
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

// The bank that the file text `text` holds; a failed test when it holds none.
inline PasswordBank bank_of(const std::string &text)
{
	BankRead r = read_password_bank(text);
	EXPECT_TRUE(r.bank) << r.error;
	return r.bank ? *r.bank : PasswordBank{};
}

// The fixtures' bank, tests/data/bank/bank.txt.
inline const PasswordBank &fixture_bank()
{
	static const PasswordBank bank = bank_of(bank_file("bank.txt"));
	return bank;
}

#endif
