// The bounded cache of keys derived from the bank's passwords.
#include "crypto/derivation_cache.h"

#include <condition_variable>

// One key: made by the first thread that asked for it, waited for by the
// others (the lock rule in the header).
struct DerivationCache::Slot {
	std::mutex mutex;
	std::condition_variable made;
	bool ready = false;
	std::optional<DerivedKey> key;
	~Slot()
	{
		if (key)
			crypto::wipe(key->bytes);
	}
};

namespace {

// Returns the map's name for `id`: each of its fields, the variable ones last.
std::string name_of(const DerivationId &id)
{
	std::string name(id.scheme);
	name.push_back('\0');
	for (const std::uint64_t v : {id.parameters, std::uint64_t{id.line}, std::uint64_t{id.encoding}})
		for (int k = 0; k < 8; ++k)
			name.push_back(static_cast<char>(v >> (8 * k)));
	name.append(reinterpret_cast<const char *>(id.salt.data()), id.salt.size());
	return name;
}

} // namespace

std::optional<DerivedKey> DerivationCache::get(const DerivationId &id,
					       const std::function<std::optional<DerivedKey>()> &derive)
{
	if (id.salt.size() > derivation_cache_max_salt) {
		derivations_.fetch_add(1, std::memory_order_relaxed);
		return derive();
	}
	std::string name = name_of(id);
	std::shared_ptr<Slot> slot;
	bool mine = false;
	{
		const std::lock_guard<std::mutex> lock(mutex_);
		auto &kept = slots_[name];
		if (kept == nullptr) {
			kept = std::make_shared<Slot>();
			mine = true;
			order_.push_back(name);
			if (order_.size() > derivation_cache_max_keys) {
				slots_.erase(order_.front());
				order_.pop_front();
			}
		}
		slot = kept;
	}
	if (!mine) {
		std::unique_lock<std::mutex> lock(slot->mutex);
		slot->made.wait(lock, [&] { return slot->ready; });
		return slot->key;
	}
	derivations_.fetch_add(1, std::memory_order_relaxed);
	std::optional<DerivedKey> key = derive();
	{
		const std::lock_guard<std::mutex> lock(slot->mutex);
		slot->key = key;
		slot->ready = true;
	}
	slot->made.notify_all();
	// Nothing derived is nothing kept: the next one to ask tries again.
	if (!key) {
		const std::lock_guard<std::mutex> lock(mutex_);
		if (const auto it = slots_.find(name); it != slots_.end() && it->second == slot)
			slots_.erase(it);
	}
	return key;
}

std::optional<DerivedKey> derived(DerivationCache *cache, const DerivationId &id,
				  const std::function<std::optional<DerivedKey>()> &derive)
{
	return cache != nullptr ? cache->get(id, derive) : derive();
}
