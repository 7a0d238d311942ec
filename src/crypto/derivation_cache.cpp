// The bounded cache of keys derived from the bank's passwords.
#include "crypto/derivation_cache.h"

namespace {

// Returns the map's name for `id`: every part, the variable ones last.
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

DerivationCache::~DerivationCache()
{
	for (auto &kept : keys_)
		crypto::wipe(kept.second.bytes);
}

std::optional<DerivedKey> DerivationCache::get(const DerivationId &id,
					       const std::function<std::optional<DerivedKey>()> &derive)
{
	if (id.salt.size() > derivation_cache_max_salt) {
		derivations_.fetch_add(1, std::memory_order_relaxed);
		return derive();
	}
	std::string name = name_of(id);
	{
		const std::lock_guard<std::mutex> lock(mutex_);
		if (const auto it = keys_.find(name); it != keys_.end())
			return it->second;
	}
	derivations_.fetch_add(1, std::memory_order_relaxed);
	std::optional<DerivedKey> key = derive();
	if (!key)
		return key;
	const std::lock_guard<std::mutex> lock(mutex_);
	if (!keys_.emplace(name, *key).second)
		return key;
	order_.push_back(std::move(name));
	if (order_.size() > derivation_cache_max_keys) {
		const auto oldest = keys_.find(order_.front());
		crypto::wipe(oldest->second.bytes);
		keys_.erase(oldest);
		order_.pop_front();
	}
	return key;
}

std::optional<DerivedKey> derived(DerivationCache *cache, const DerivationId &id,
				  const std::function<std::optional<DerivedKey>()> &derive)
{
	return cache != nullptr ? cache->get(id, derive) : derive();
}
