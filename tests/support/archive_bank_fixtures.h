// The tests' share of the bank's fixtures for 7z and RAR archives: the
// answers of the archives' bank checks over bytes in memory, and the RAR
// check values, keys and header encryption that Python's hashlib derived.
#ifndef ENCCHECK_TEST_ARCHIVE_BANK_FIXTURES_H
#define ENCCHECK_TEST_ARCHIVE_BANK_FIXTURES_H

#include "crypto/bank_checks.h"
#include "crypto/crypto.h"
#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/rar/bank.h"
#include "formats/sevenz/bank.h"
#include "rar_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The answer of the 7z bank check to `bank` on the archive `bytes`.
inline BankAnswer sevenz_answer(const std::string &bytes, const PasswordBank &bank)
{
	MemorySource src(bytes);
	return sevenz_bank(src, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), bank);
}

// The bytes that the hexadecimal digits `h` spell.
inline std::string unhex(const std::string &h)
{
	std::string out;
	for (std::size_t k = 0; k + 1 < h.size(); k += 2)
		out += static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16));
	return out;
}

// The check value of "rar5-pw" under the writer's salts and its checksum:
// Python's hashlib.pbkdf2_hmac over 2^15 + 32 rounds, folded to 8 bytes.
// 7-Zip takes the file record's as right (a CRC error on the writer's
// noise) and says "Wrong password" for any other password.
inline const std::string record_check = unhex("9aa25a79a46211fa" "a7b06e9b"); // salt rar_noise(16, 5)
inline const std::string header_check = unhex("76e3331c97d71bc2" "90d4696e"); // salt rar_noise(16, 21)

// The answer of the RAR bank check to `bank` on the archive `bytes`.
inline BankAnswer rar_answer(const std::string &bytes, const PasswordBank &bank)
{
	MemorySource src(bytes);
	return rar_bank(src, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), bank);
}

// The key and IV of "rar4-pw" under the writer's salt rar_noise(8, 11), by
// Python's hashlib over the same rounds; 7-Zip lists the archives that
// they encrypt (`7z l -prar4-pw`).
inline const std::string rar4_key = unhex("eee80b6503f4547c6ec7ad24d8495b19");
inline const std::string rar4_iv = unhex("bcd1421f83895f37420f8effe754dc5c");

// `s` as the crypto interface takes it.
inline crypto::Bytes bytes_of(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// A RAR 4 archive of `entries` whose headers are encrypted under the key
// and IV above.
inline std::string rar4_hidden(const std::vector<RarEntry> &entries)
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

#endif
