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
	fill(name, slot, key);
	return key;
}

void DerivationCache::fill(const std::string &name, const std::shared_ptr<Slot> &slot,
			   const std::optional<DerivedKey> &key)
{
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
}

std::vector<std::optional<DerivedKey>> DerivationCache::get_many(std::span<const DerivationId> ids,
								 const DeriveMany &derive)
{
	std::vector<std::optional<DerivedKey>> out(ids.size());
	// The ones this thread makes: every one of a salt too long to keep,
	// and each that it is the first to ask for.
	std::vector<std::size_t> mine;
	std::vector<std::string> names(ids.size());
	std::vector<std::shared_ptr<Slot>> slots(ids.size());
	std::vector<bool> claimed(ids.size(), false);
	{
		const std::lock_guard<std::mutex> lock(mutex_);
		for (std::size_t k = 0; k < ids.size(); ++k) {
			if (ids[k].salt.size() > derivation_cache_max_salt) {
				mine.push_back(k);
				continue;
			}
			names[k] = name_of(ids[k]);
			auto &kept = slots_[names[k]];
			if (kept == nullptr) {
				kept = std::make_shared<Slot>();
				claimed[k] = true;
				mine.push_back(k);
				order_.push_back(names[k]);
				if (order_.size() > derivation_cache_max_keys) {
					slots_.erase(order_.front());
					order_.pop_front();
				}
			}
			slots[k] = kept;
		}
	}
	if (!mine.empty()) {
		derivations_.fetch_add(mine.size(), std::memory_order_relaxed);
		std::vector<std::optional<DerivedKey>> made = derive(mine);
		made.resize(mine.size());
		for (std::size_t j = 0; j < mine.size(); ++j) {
			const std::size_t k = mine[j];
			out[k] = made[j];
			if (claimed[k])
				fill(names[k], slots[k], made[j]);
			if (made[j])
				crypto::wipe(made[j]->bytes);
		}
	}
	for (std::size_t k = 0; k < ids.size(); ++k) {
		if (claimed[k] || slots[k] == nullptr)
			continue;
		std::unique_lock<std::mutex> lock(slots[k]->mutex);
		slots[k]->made.wait(lock, [&] { return slots[k]->ready; });
		out[k] = slots[k]->key;
	}
	return out;
}

std::optional<DerivedKey> derived(DerivationCache *cache, const DerivationId &id,
				  const std::function<std::optional<DerivedKey>()> &derive)
{
	return cache != nullptr ? cache->get(id, derive) : derive();
}

std::vector<std::optional<DerivedKey>> derived_many(DerivationCache *cache, std::span<const DerivationId> ids,
						    const DerivationCache::DeriveMany &derive)
{
	if (cache != nullptr)
		return cache->get_many(ids, derive);
	std::vector<std::size_t> all(ids.size());
	for (std::size_t k = 0; k < all.size(); ++k)
		all[k] = k;
	std::vector<std::optional<DerivedKey>> out = derive(all);
	out.resize(ids.size());
	return out;
}
