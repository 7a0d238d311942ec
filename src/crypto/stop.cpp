// The thread's stop query and its note of a cut-short derivation.
#include "crypto/stop.h"

namespace crypto {

namespace {

// Each thread's own: a check runs on one thread from start to end, so
// neither needs a lock or an atomic.
thread_local StopQuery current_query = nullptr;
thread_local bool was_cut = false;

} // namespace

StopScope::StopScope(StopQuery query) : before_(current_query)
{
	current_query = query;
}

StopScope::~StopScope()
{
	current_query = before_;
}

bool stop_requested()
{
	if (current_query == nullptr || !current_query())
		return false;
	was_cut = true;
	return true;
}

bool take_cut_short()
{
	const bool cut = was_cut;
	was_cut = false;
	return cut;
}

} // namespace crypto
