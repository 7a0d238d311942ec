// The Word binary document: FIB flags and the table stream's encryption
// header.
#include "formats/cfb/word.h"

#include "crypto/bank_checks.h"
#include "formats/cfb/verdict.h"
#include "formats/core/kinds.h"
#include "text/little_endian.h"
#include "formats/core/verdict.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint16_t word97_ident = 0xA5EC;
constexpr std::uint16_t f_encrypted = 0x0100;
constexpr std::uint16_t f_which_tbl_stm = 0x0200;
constexpr std::uint16_t f_obfuscated = 0x8000;

} // namespace

DocFib doc_fib(const unsigned char *stream, std::size_t n)
{
	if (n < doc_fib_bytes || le16(stream) != word97_ident)
		return DocFib::not_encrypted;
	const std::uint16_t flags = le16(stream + 0x0A);
	if ((flags & f_encrypted) == 0)
		return DocFib::not_encrypted;
	if (flags & f_obfuscated)
		return DocFib::obfuscated;
	return flags & f_which_tbl_stm ? DocFib::table1 : DocFib::table0;
}

Classification doc_table_kind(const unsigned char *table, std::size_t n)
{
	if (n < 4)
		return error_of("damaged document: no encryption header in the table stream");
	const std::uint16_t major = le16(table);
	const std::uint16_t minor = le16(table + 2);
	switch (rc4_header(major, minor)) {
	case Rc4Header::rc4:
		return encrypted_as(kind::doc_rc4);
	case Rc4Header::cryptoapi:
		return encrypted_as(kind::doc_cryptoapi);
	case Rc4Header::unknown:
		break;
	}
	return error_of("unknown document encryption version " + version_text(major, minor));
}

namespace {

// The most bytes of the table stream that the bank's check reads: the RC4
// header is 52 bytes, a CryptoAPI one names its size, far below this.
constexpr std::size_t doc_table_header_max = 4096;

// Returns the RC4 or CryptoAPI document `c`, which needs a password, with
// the answer of `bank` by the encryption header at the start of `table`;
// `c` as it is when the header does not read.
Classification with_table_bank(CfbReader &cfb, const CfbEntry &table, Classification c, const PasswordBank &bank)
{
	std::vector<unsigned char> header(
	    static_cast<std::size_t>(std::min<std::uint64_t>(table.size, doc_table_header_max)));
	const long long got = cfb.read_stream(table, header.data(), header.size());
	// A source that refuses the read is an error; damage past what told
	// the kind leaves the answer as it was.
	if (got < 0)
		return cfb.read_failed() ? cfb_failed(cfb) : c;
	const crypto::Bytes read{header.data(), static_cast<std::size_t>(got)};
	BankAnswer a;
	if (c.kind == std::string_view(kind::doc_rc4)) {
		a = doc_rc4_bank(bank, read);
	} else {
		const std::optional<EncryptionHeader> h = read_encryption_header(read);
		if (!h)
			return c;
		a = doc_cryptoapi_bank(bank, *h);
	}
	return with_bank_answer(std::move(c), a.opens, a.line);
}

} // namespace

Classification word_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, const CfbEntry &word,
			    const VerdictContext &context)
{
	unsigned char bytes[doc_fib_bytes];
	const long long got = cfb.read_stream(word, bytes, sizeof bytes);
	if (got < 0)
		return cfb_failed(cfb);
	// A FIB that the file's end cuts off cannot say the document is plain.
	if (static_cast<std::size_t>(got) < doc_fib_bytes && cfb.cut())
		return cfb_truncated();
	const DocFib fib = doc_fib(bytes, static_cast<std::size_t>(got));
	if (fib == DocFib::not_encrypted)
		return {};
	if (fib == DocFib::obfuscated)
		return required_if_encrypted(encrypted_as(kind::doc_xor));
	const char *name = fib == DocFib::table1 ? "1Table" : "0Table";
	const CfbEntry *table = find_entry(top, name, CfbEntry::stream);
	if (table == nullptr)
		return error_of(std::string("damaged document: no ") + name + " stream");
	const long long table_got = cfb.read_stream(*table, bytes, 4);
	if (table_got < 0)
		return cfb_failed(cfb);
	if (table_got < 4 && cfb.cut())
		return cfb_truncated();
	Classification c = required_if_encrypted(doc_table_kind(bytes, static_cast<std::size_t>(table_got)));
	return bank_applies(c, context) ? with_table_bank(cfb, *table, std::move(c), *context.bank) : c;
}
