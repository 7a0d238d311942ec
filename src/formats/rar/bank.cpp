// The bank of known passwords on RAR archives: the encryption fields the
// reader finds, and each password's check value through the bank's cache.
#include "formats/rar/bank.h"

#include "crypto/archive_keys.h"
#include "crypto/derivation_cache.h"
#include "formats/rar/reader.h"
#include "text/little_endian.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The RAR 5 check of one password: its check value, derived once a bank
// line and salt (the cache), against the stored one.
Opens rar5_opens(const Rar5Encryption &e, const BankPassword &p, DerivationCache *cache)
{
	const crypto::Bytes salt(e.salt, sizeof e.salt);
	const DerivationId id{"rar5-check", e.kdf_count, salt, p.line, 8};
	std::optional<DerivedKey> v = derived(cache, id, [&]() -> std::optional<DerivedKey> {
		const crypto::Bytes pw(reinterpret_cast<const unsigned char *>(p.utf8.data()), p.utf8.size());
		const std::optional<Rar5Check> check = rar5_check(pw, salt, e.kdf_count);
		if (!check)
			return std::nullopt;
		DerivedKey d;
		std::copy(check->begin(), check->end(), d.bytes.begin());
		d.size = check->size();
		return d;
	});
	if (!v)
		return Opens::unknown;
	const bool same = v->size == sizeof e.check && std::memcmp(v->bytes.data(), e.check, sizeof e.check) == 0;
	crypto::wipe(v->bytes);
	return same ? Opens::yes : Opens::no;
}

// RAR 3 and 4 block types that may follow the main header, and the flag of
// a block whose data follow it.
constexpr unsigned char rar4_first_type = 0x74, rar4_last_type = 0x7B;
constexpr std::uint16_t rar4_long_block = 0x8000;
constexpr unsigned char rar4_end = 0x7B;
constexpr std::size_t rar4_signature_bytes = 7;

// What one encrypted RAR 4 header says under a password: it decrypts to a
// block whose type, size and CRC are right (its size, and where the next
// header starts, then given), or it does not.
struct Rar4Header {
	Opens opens = Opens::unknown;
	unsigned char type = 0;
	std::uint64_t next = 0;
};

// Decrypts the header at `at` of the RAR 4 archive in `src` (8 bytes of
// salt, then the header in AES-128-CBC blocks, its IV the key's: RAR's
// technote, "encrypted headers") under the key of `p` for that salt, and
// checks it: a known type, a size of at least 7 and its CRC (the low 16
// bits of the CRC-32 from its type on).
Rar4Header rar4_header(ByteSource &src, std::uint64_t at, const BankPassword &p, DerivationCache *cache)
{
	unsigned char salt[rar3_salt_bytes];
	unsigned char first[16];
	if (at > src.size() || src.size() - at < sizeof salt + sizeof first ||
	    src.read(at, salt, sizeof salt) != static_cast<long long>(sizeof salt) ||
	    src.read(at + sizeof salt, first, sizeof first) != static_cast<long long>(sizeof first))
		return {};
	const DerivationId id{"rar3-key", 0, {salt, sizeof salt}, p.line, 16};
	std::optional<DerivedKey> k = derived(cache, id, [&]() -> std::optional<DerivedKey> {
		std::vector<unsigned char> pw = utf16le(p.utf16);
		std::optional<Rar3Key> key = rar3_key(pw, {salt, sizeof salt});
		crypto::wipe(pw);
		if (!key)
			return std::nullopt;
		DerivedKey d;
		std::copy(key->key.begin(), key->key.end(), d.bytes.begin());
		std::copy(key->iv.begin(), key->iv.end(), d.bytes.begin() + 16);
		d.size = 32;
		crypto::wipe(key->key);
		return d;
	});
	if (!k)
		return {};
	const crypto::Bytes key(k->bytes.data(), 16), iv(k->bytes.data() + 16, 16);
	unsigned char plain[16];
	Rar4Header h;
	h.opens = Opens::no;
	if (!crypto::aes_cbc_decrypt(key, iv, {first, sizeof first}, plain)) {
		crypto::wipe(k->bytes);
		return {};
	}
	const std::size_t size = le16(plain + 5);
	h.type = plain[2];
	if (h.type < rar4_first_type || h.type > rar4_last_type || size < 7) {
		crypto::wipe(k->bytes);
		return h;
	}
	const std::size_t blocks = (size + 15) / 16 * 16;
	std::vector<unsigned char> in(blocks), out(blocks);
	const std::uint64_t body = at + sizeof salt;
	const bool read = src.size() - body >= blocks && src.read(body, in.data(), blocks) == static_cast<long long>(blocks);
	const bool decrypted = read && crypto::aes_cbc_decrypt(key, iv, in, out);
	crypto::wipe(k->bytes);
	if (!decrypted)
		return {};
	if ((lzma_crc32(out.data() + 2, size - 2, 0) & 0xFFFF) != le16(out.data()))
		return h;
	const std::uint16_t flags = le16(out.data() + 3);
	const std::uint64_t data = (flags & rar4_long_block) != 0 && size >= 11 ? le32(out.data() + 7) : 0;
	h.opens = Opens::yes;
	h.next = body + blocks + data;
	return h;
}

// The RAR 4 check of one password on an archive whose headers are
// encrypted from `first` on: the first header and the one after it must
// both decrypt and check, two CRCs of 16 bits and their structure; a first
// header that is the end leaves nothing to confirm it (unknown).
Opens rar4_opens(ByteSource &src, std::uint64_t first, const BankPassword &p, DerivationCache *cache)
{
	if (p.utf16.size() > rar3_max_password_units)
		return Opens::unknown;
	const Rar4Header one = rar4_header(src, first, p, cache);
	if (one.opens != Opens::yes)
		return one.opens;
	if (one.type == rar4_end)
		return Opens::unknown;
	const Rar4Header two = rar4_header(src, one.next, p, cache);
	return two.opens;
}

// Returns where the encrypted headers of the RAR 4 archive whose first `n`
// bytes are at `head` start: after its main header, which must say that
// they are encrypted (flag 0x0080); nothing when it does not.
std::optional<std::uint64_t> rar4_encrypted_start(const unsigned char *head, std::size_t n)
{
	const std::size_t at = rar4_signature_bytes;
	if (n < at + 7 || head[at + 2] != 0x73 || (le16(head + at + 3) & 0x0080) == 0 || le16(head + at + 5) < 7)
		return std::nullopt;
	return at + le16(head + at + 5);
}

} // namespace

BankAnswer rar_bank(ByteSource &src, const unsigned char *head, std::size_t n, const PasswordBank &bank,
		    unsigned max_kdf_count)
{
	const int format = rar_format(head, n);
	if (format == 4) {
		const std::optional<std::uint64_t> first = rar4_encrypted_start(head, n);
		if (!first)
			return {};
		return try_bank(bank, [&](const BankPassword &p) { return rar4_opens(src, *first, p, bank.derivations); });
	}
	if (format != 5)
		return {};
	Status fail;
	Rar5Encryption e;
	const ArchiveLock lock = read_rar5_encryption(src, head, n, &fail, &e);
	if (!fail.ok() || lock == ArchiveLock::none || e.version != 0 || !e.has_check || e.kdf_count > std::min(max_kdf_count, rar5_max_kdf_count) ||
	    !rar5_check_sum_matches({e.check, sizeof e.check}, {e.check_sum, sizeof e.check_sum}))
		return {};
	return try_bank(bank, [&](const BankPassword &p) { return rar5_opens(e, p, bank.derivations); });
}

Classification rar_with_bank(ByteSource &src, const unsigned char *head, std::size_t n, Classification c,
			     const PasswordBank &bank)
{
	const BankAnswer a = rar_bank(src, head, n, bank);
	return with_bank_answer(std::move(c), a.opens, a.line);
}
