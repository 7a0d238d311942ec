// Fuzz target of the password bank's readers and checks: the passwords file
// (in UTF-8 or UTF-16, read or refused by a line's number),
// an OpenDocument manifest's encryption values, the ZIP and OpenDocument
// checks over entries of any bytes, and an input that starts as a 7z archive
// tried as one (its key derivations cut to 2^8 rounds), one that starts as
// a RAR archive tried as one (its KDF count cut to 15), which must answer
// without a crash, a hang or a read out of bounds, and a 7z archive without
// a folder it can decode with no try; and ZIP archives of encrypted entries
// of any bytes, no password of whose bank encrypted them, which the bank
// never says it opens: a check byte alone, of an entry with no data, is no
// answer.
#include "crypto/derivation_cache.h"
#include "crypto/odf_verifier.h"
#include "crypto/password_bank.h"
#include "crypto/zip_verifier.h"
#include "checked_source.h"
#include "formats/zip/odf_encryption.h"
#include "formats/rar/reader.h"
#include "formats/rar/bank.h"
#include "formats/sevenz/reader.h"
#include "formats/sevenz/bank.h"
#include "formats/zip/bank.h"
#include "formats/zip/encrypted_entry.h"
#include "formats/zip/verdict.h"
#include "zip_writer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const std::string_view text(reinterpret_cast<const char *>(data), size);
	if (is_sevenz_signature(data, size)) {
		static const PasswordBank bank = *read_password_bank("7z-aes-pw\n\npw\n").bank;
		const std::string bytes(text);
		CheckedSource src(bytes);
		const BankAnswer a = sevenz_bank(src, data, size, bank, 8);
		require(a.opens != Opens::unknown || a.tries == 0 || a.tries == bank.passwords.size());
		require(a.opens != Opens::yes || a.line != 0);
		return 0;
	}
	if (rar_format(data, size) != 0) {
		// RAR 4's 2^18 rounds each try: kept, for the inputs of one salt.
		static DerivationCache cache;
		static const PasswordBank bank = [] {
			PasswordBank b = *read_password_bank("rar5-pw\nrar4-pw\n").bank;
			b.derivations = &cache;
			return b;
		}();
		const std::string bytes(text);
		CheckedSource src(bytes);
		const BankAnswer a = rar_bank(src, data, size, bank, 15);
		require(a.opens != Opens::yes || a.line != 0);
		return 0;
	}
	if (size >= 2 && data[0] == 'P' && data[1] == 'Z') {
		static const PasswordBank bank = [] {
			std::string words;
			for (int k = 0; k < 64; ++k)
				words += "word-" + std::to_string(k) + "\n";
			return *read_password_bank(words).bank;
		}();
		std::vector<ZipEntry> entries;
		for (std::size_t at = 2; at < size && entries.size() < 4;) {
			const std::size_t n = std::min<std::size_t>(size - at, data[at] % 40);
			entries.emplace_back("e" + std::to_string(entries.size()), std::string(text.substr(at + 1, n)), false,
					     false, true);
			at += 1 + n;
		}
		if (entries.empty())
			return 0;
		const std::string f = zip_package(entries);
		MemorySource src(f);
		const Classification c = zip_with_bank(src, reinterpret_cast<const unsigned char *>(f.data()), f.size(),
						       with_password(encrypted_as("zip"), Classification::Password::required),
						       bank);
		require(c.password != Classification::Password::known);
		return 0;
	}
	// Read or refused by a line's number, never a password past the bound,
	// with a zero byte, or that is not UTF-8, in UTF-8 or UTF-16 alike.
	const BankRead read = read_password_bank(text);
	require(read.bank.has_value() == read.error.empty());
	require(read.bank || read.error.starts_with("line ") || read.error.starts_with("the passwords file"));
	if (read.bank)
		for (std::size_t k = 0; k < read.bank->passwords.size(); ++k) {
			const BankPassword &p = read.bank->passwords[k];
			require(p.line == k + 1 && p.utf8.size() <= password_max_bytes);
			require(p.utf8.find('\0') == std::string::npos && p.utf16.size() <= p.utf8.size());
		}
	std::uint16_t method = 0;
	(void)zip_aes_strength(text, &method);
	const OdfEncryptionRead odf = odf_encrypted_entries(text);
	const crypto::Bytes bytes(data, size);
	static constexpr unsigned char password[] = {'p', 'w'};
	if (size > 0) {
		ZipTraditionalEntry t;
		t.data = bytes;
		t.method = data[0] & 1 ? 8 : 0;
		t.size = size * 4;
		t.crc32 = size > 4 ? static_cast<std::uint32_t>(data[1] | data[2] << 8 | data[3] << 16) << 8 : 0;
		(void)zip_traditional_opens(t, password);
		// One input in eight: its 1,000 rounds of PBKDF2 would slow the rest.
		if (data[0] % 8 == 0)
			(void)winzip_aes_opens({1 + data[0] % 3, bytes}, password);
	}
	for (const OdfEncryptedEntry &e : odf.entries) {
		OdfKeyValues v;
		v.checksum_type = e.checksum_type;
		v.checksum = e.checksum;
		v.algorithm = e.algorithm;
		v.iv = e.iv;
		v.key_derivation = e.key_derivation;
		// A few rounds: the derivation's cost is not what is fuzzed.
		v.iterations = e.iterations % 4;
		v.key_size = e.key_size;
		v.salt = e.salt;
		v.start_key = e.start_key;
		(void)odf_password_opens(v, bytes, size, password);
	}
	return 0;
}
