// The keys derived from the bank's passwords, kept for the next file that
// asks for the same derivation: 7z archives mostly have no salt, and copies
// of one workbook across a share have the same one.
#ifndef ENCCHECK_DERIVATION_CACHE_H
#define ENCCHECK_DERIVATION_CACHE_H

#include "crypto/crypto.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The most keys a cache holds, and the longest salt it keys by (a longer
// one is derived each time). An entry is at most about 64 bytes of key,
// 64 + 40 of its name and the map's own nodes: under 300 bytes, so a full
// cache takes under 1.2 MiB.
constexpr std::size_t derivation_cache_max_keys = 4096;
constexpr std::size_t derivation_cache_max_salt = 64;

// What a derivation makes: a key or a hash of at most 64 bytes.
struct DerivedKey {
	std::array<unsigned char, crypto::max_digest_size> bytes{};
	std::size_t size = 0;
	crypto::Bytes view() const { return {bytes.data(), size}; }
};

// What names one derivation: its scheme ("7z-aes", "ooxml-agile"), the
// parameters that change its result (rounds, hash) as one number, its salt,
// and the bank line and encoding of the password.
struct DerivationId {
	std::string_view scheme;
	std::uint64_t parameters = 0;
	crypto::Bytes salt;
	std::size_t line = 0;
	unsigned encoding = 0;
};

// A bounded cache of derived keys, shared by every thread of a scan.
// Locking: one mutex guards the map and its order of arrival; it is held
// for a lookup or an insert alone, never while a key is derived, so two
// threads that miss together may both derive, and the second's key is
// dropped. Past derivation_cache_max_keys the oldest key goes. Every key
// is wiped when it goes and when the cache does.
class DerivationCache {
public:
	DerivationCache() = default;
	DerivationCache(const DerivationCache &) = delete;
	DerivationCache &operator=(const DerivationCache &) = delete;
	~DerivationCache();

	// Returns the key that `id` names: the one kept, or else what `derive`
	// makes, kept when it makes one (nothing is kept for nothing, nor for a
	// salt past derivation_cache_max_salt).
	// Example: two calls with the same id call `derive` once.
	std::optional<DerivedKey> get(const DerivationId &id, const std::function<std::optional<DerivedKey>()> &derive);

	// How many times `derive` has been called: a count for tests.
	std::uint64_t derivations() const { return derivations_.load(std::memory_order_relaxed); }

private:
	std::mutex mutex_;
	std::unordered_map<std::string, DerivedKey> keys_;
	std::deque<std::string> order_;
	std::atomic<std::uint64_t> derivations_{0};
};

// Returns what `cache` gives for `id` and `derive`, or, with no cache
// (null), what `derive` makes.
std::optional<DerivedKey> derived(DerivationCache *cache, const DerivationId &id,
				  const std::function<std::optional<DerivedKey>()> &derive);

#endif
