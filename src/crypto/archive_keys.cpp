// The keys that archivers derive from a password, hashed by libgcrypt.
#include "crypto/archive_keys.h"

#include "crypto/stop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

std::optional<SevenzKey> sevenz_key(crypto::Bytes salt, crypto::Bytes password, unsigned cycles_power)
{
	SevenzKey key{};
	// 7zAes.cpp, CKeyInfo::CalcKey: power 0x3F takes the bytes as the key.
	if (cycles_power == sevenz_no_hash_power) {
		const std::size_t at = std::min(salt.size(), key.size());
		std::copy_n(salt.begin(), at, key.begin());
		const std::size_t more = std::min(password.size(), key.size() - at);
		std::copy_n(password.begin(), more, key.begin() + static_cast<std::ptrdiff_t>(at));
		return key;
	}
	if (cycles_power > sevenz_max_cycles_power)
		return std::nullopt;
	crypto::Hasher sha(crypto::Hash::sha256);
	if (!sha.ok())
		return std::nullopt;
	// CalcKey hashes salt + password + counter once a round: the rounds go
	// to the library a batch at a time, each batch's counters written in.
	const std::size_t unit = salt.size() + password.size() + 8;
	const std::uint64_t rounds = std::uint64_t{1} << cycles_power;
	const std::size_t per_batch = std::max<std::size_t>(1, (64u << 10) / unit);
	std::vector<unsigned char> batch(per_batch * unit);
	for (std::size_t k = 0; k < per_batch; ++k) {
		// std::copy, not memcpy: an empty salt's data() may be null.
		unsigned char *p = batch.data() + k * unit;
		std::copy(salt.begin(), salt.end(), p);
		std::copy(password.begin(), password.end(), p + salt.size());
	}
	for (std::uint64_t round = 0; round < rounds;) {
		const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(per_batch, rounds - round));
		for (std::size_t k = 0; k < n; ++k, ++round) {
			unsigned char *counter = batch.data() + k * unit + unit - 8;
			for (int i = 0; i < 8; ++i)
				counter[i] = static_cast<unsigned char>(round >> (8 * i));
		}
		sha.update({batch.data(), n * unit});
		// A batch is a few hundred rounds: a stopping run drops the key.
		if (crypto::stop_requested())
			break;
	}
	crypto::wipe(batch);
	std::optional<crypto::Digest> d = sha.finish();
	if (!d)
		return std::nullopt;
	std::memcpy(key.data(), d->data(), key.size());
	crypto::wipe(d->bytes);
	return key;
}

std::optional<Rar5Check> rar5_check(crypto::Bytes password, crypto::Bytes salt, unsigned kdf_count)
{
	if (kdf_count > rar5_max_kdf_count)
		return std::nullopt;
	// The check value is the PBKDF2 block after the key's rounds and 32
	// more (unrar's crypt5.cpp: the key, then V1 after 16, V2 after 32).
	std::array<unsigned char, 32> v{};
	if (!crypto::pbkdf2(crypto::Hash::sha256, password, salt, (1ul << kdf_count) + 32, v))
		return std::nullopt;
	Rar5Check check{};
	for (std::size_t k = 0; k < v.size(); ++k)
		check[k % check.size()] ^= v[k];
	crypto::wipe(v);
	return check;
}

bool rar5_check_sum_matches(crypto::Bytes value, crypto::Bytes check)
{
	const std::optional<crypto::Digest> d = crypto::hash(crypto::Hash::sha256, {value});
	return d && check.size() == 4 && std::equal(check.begin(), check.end(), d->data());
}

std::optional<Rar3Key> rar3_key(crypto::Bytes password, crypto::Bytes salt)
{
	if (salt.size() != rar3_salt_bytes || password.size() > 2 * rar3_max_password_units)
		return std::nullopt;
	crypto::Hasher sha(crypto::Hash::sha1);
	if (!sha.ok())
		return std::nullopt;
	constexpr std::uint32_t rounds = 1u << 18, sample = rounds / 16;
	// The rounds between two samples of the IV go to the library at once.
	const std::size_t unit = password.size() + salt.size() + 3;
	std::vector<unsigned char> batch(sample * unit);
	for (std::size_t k = 0; k < sample; ++k) {
		unsigned char *p = batch.data() + k * unit;
		std::copy(password.begin(), password.end(), p);
		std::copy(salt.begin(), salt.end(), p + password.size());
	}
	Rar3Key out;
	const auto run = [&](std::uint32_t first, std::uint32_t n) {
		for (std::uint32_t k = 0; k < n; ++k) {
			unsigned char *counter = batch.data() + k * unit + unit - 3;
			const std::uint32_t round = first + k;
			counter[0] = static_cast<unsigned char>(round);
			counter[1] = static_cast<unsigned char>(round >> 8);
			counter[2] = static_cast<unsigned char>(round >> 16);
		}
		sha.update({batch.data(), n * unit});
	};
	// Round 0 is sampled alone, then after rounds 2^14, 2 * 2^14, ...
	run(0, 1);
	bool ok = true;
	for (std::uint32_t k = 0; k < 16 && ok; ++k) {
		// Between samples, 16,384 rounds: a stopping run drops the key.
		if (crypto::stop_requested())
			break;
		if (k > 0)
			run((k - 1) * sample + 1, sample);
		const std::optional<crypto::Digest> d = sha.peek();
		ok = d.has_value();
		if (ok)
			out.iv[k] = d->bytes[19];
	}
	run(15 * sample + 1, sample - 1);
	crypto::wipe(batch);
	std::optional<crypto::Digest> d = sha.finish();
	if (!ok || !d)
		return std::nullopt;
	for (std::size_t w = 0; w < 4; ++w)
		for (std::size_t j = 0; j < 4; ++j)
			out.key[4 * w + j] = d->bytes[4 * w + 3 - j];
	crypto::wipe(d->bytes);
	return out;
}
