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
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The most keys a cache holds, and the longest salt it keys by (a longer
// one is derived each time). An entry is at most 72 bytes of key, about 100
// of its mutex, condition and shared count, 64 + 40 of its name twice (map
// and order) and the map's node: under 500 bytes, so a full cache takes
// under 2 MiB.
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
// Locking: the cache's mutex guards the map and its order of arrival, and
// is held for a lookup, an insert or a removal alone. Each key has a slot
// with its own mutex, which guards the key and whether it is made. The
// first thread to miss puts an empty slot in and derives with no lock held;
// a thread that finds the slot waits on the slot's mutex alone until the
// key is in, so copies of one file checked at once derive once. Neither
// mutex is taken while the other is held. Past derivation_cache_max_keys
// the oldest slot leaves the map. A key is wiped when its slot goes: when
// the map and the last thread that holds it let it go.
class DerivationCache {
public:
	DerivationCache() = default;
	DerivationCache(const DerivationCache &) = delete;
	DerivationCache &operator=(const DerivationCache &) = delete;

	// Returns the key that `id` names: the one kept, or else what `derive`
	// makes, kept when it makes one (nothing is kept for nothing, nor for a
	// salt past derivation_cache_max_salt).
	// Example: two calls with the same id call `derive` once.
	std::optional<DerivedKey> get(const DerivationId &id, const std::function<std::optional<DerivedKey>()> &derive);

	// Returns the keys that `ids` name, as get() gives each, but with the
	// ones that no thread has made or is making derived together by one
	// call of `derive`: it is handed their indexes into `ids`, in order, and
	// returns a key, or nothing, for each. This thread makes its own keys
	// before it waits for another's, so threads that share keys never wait
	// on one another in a circle.
	// Example: ids of lines 1 to 8, line 2 kept: `derive` gets {0, 2, ..., 7}.
	using DeriveMany = std::function<std::vector<std::optional<DerivedKey>>(std::span<const std::size_t>)>;
	std::vector<std::optional<DerivedKey>> get_many(std::span<const DerivationId> ids, const DeriveMany &derive);

	// How many keys `derive` (and get_many's) was asked to make: a count for
	// tests.
	std::uint64_t derivations() const { return derivations_.load(std::memory_order_relaxed); }

private:
	struct Slot;
	// Fills `slot`, claimed by this thread under `name`, with `key` and
	// wakes its waiters; a slot left empty leaves the map.
	void fill(const std::string &name, const std::shared_ptr<Slot> &slot, const std::optional<DerivedKey> &key);
	std::mutex mutex_;
	std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
	std::deque<std::string> order_;
	std::atomic<std::uint64_t> derivations_{0};
};

// Returns what `cache` gives for `id` and `derive`, or, with no cache
// (null), what `derive` makes.
std::optional<DerivedKey> derived(DerivationCache *cache, const DerivationId &id,
				  const std::function<std::optional<DerivedKey>()> &derive);

// Returns what `cache` gives for `ids` and `derive` (get_many), or, with no
// cache, what `derive` makes of every index.
std::vector<std::optional<DerivedKey>> derived_many(DerivationCache *cache, std::span<const DerivationId> ids,
						    const DerivationCache::DeriveMany &derive);

#endif
