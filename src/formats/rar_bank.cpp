// The bank of known passwords on RAR archives: the encryption fields the
// reader finds, and each password's check value through the bank's cache.
#include "formats/rar_bank.h"

#include "crypto/archive_keys.h"
#include "crypto/derivation_cache.h"
#include "formats/rar.h"

#include <algorithm>
#include <cstring>
#include <optional>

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

} // namespace

BankAnswer rar_bank(ByteSource &src, const unsigned char *head, std::size_t n, const PasswordBank &bank,
		    unsigned max_kdf_count)
{
	if (rar_format(head, n) != 5)
		return {};
	ReadFailure fail;
	Rar5Encryption e;
	const ArchiveLock lock = read_rar5_encryption(src, head, n, &fail, &e);
	if (fail || lock == ArchiveLock::none || e.version != 0 || !e.has_check || e.kdf_count > std::min(max_kdf_count, rar5_max_kdf_count) ||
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
