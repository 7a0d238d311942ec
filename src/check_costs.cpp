// What the checks of a run have cost so far, and the checks in flight that
// calls for: the tally and the policy built on it.
#include "check_costs.h"

#include <algorithm>
#include <cmath>

void CheckCosts::learn(std::chrono::nanoseconds wall, unsigned long long cpu, bool waited, std::size_t n)
{
	const auto each = wall / static_cast<std::chrono::nanoseconds::rep>(n);
	// A mean over the last few dozen claims, each counted as at most eight
	// times the mark, so that checks held up by chance (a busy machine, a
	// page fault) do not wake every worker while a slow storage does within
	// a few claims.
	const auto sample = std::min<std::chrono::nanoseconds>(each, 8 * slow_check);
	average_ += (sample - average_) / 32;
	// Sums that fade over the last several hundred items, of the time and
	// processor time, unclipped: what a few costly checks among many cheap
	// ones weigh. A thread's processor clock may be coarser than the wall
	// clock. Time off the core without a wait is time the machine gave to
	// others: more threads would not have used it.
	const double w = static_cast<double>(wall.count());
	const double c = waited ? std::min(static_cast<double>(cpu), w) : w;
	const double fade = std::pow(1.0 - 1.0 / 512, static_cast<double>(n));
	const bool long_wait = w - c >= static_cast<double>(slow_check.count()) * static_cast<double>(n);
	waited_sum_ = waited_sum_ * fade + (long_wait ? static_cast<double>(n) : 0.0);
	wall_sum_ = wall_sum_ * fade + w;
	cpu_sum_ = cpu_sum_ * fade + c;
	items_sum_ = items_sum_ * fade + static_cast<double>(n);
	++measured_;
}

bool CheckCosts::slow() const
{
	return average_ >= slow_check || cpu_sum_ >= static_cast<double>(slow_check.count()) * items_sum_;
}

unsigned CheckCosts::in_flight(bool slow, unsigned cores, unsigned quick, unsigned jobs) const
{
	if (!slow)
		return quick;
	// Waits of a few microseconds are threads queueing for a lock (the
	// allocator's, the file system's): more threads would only lengthen
	// them. So are long waits of a few checks, not most: the memory map's
	// lock held while threads start, say, which more threads would hold
	// longer.
	const double spent = std::max(cpu_sum_, 1.0);
	const bool waits = wall_sum_ - cpu_sum_ >= static_cast<double>(slow_check.count()) * items_sum_ &&
			   2 * waited_sum_ >= items_sum_;
	const double wanted = static_cast<double>(cores) * (waits ? wall_sum_ / spent : 1.0) + 1.0;
	return wanted >= jobs ? jobs : std::max(quick, static_cast<unsigned>(wanted));
}

ChecksInFlight::ChecksInFlight(unsigned jobs, unsigned quick, unsigned cores)
    : jobs_(jobs), quick_(std::clamp(quick, 2u, jobs)), cores_(cores)
{
}

unsigned ChecksInFlight::most() const
{
	return costs_.in_flight(slow(), cores_, quick_, jobs_);
}

bool ChecksInFlight::measure_claim()
{
	// Two calls before and two after, as much as a quick check's own calls:
	// sampled while checks are quick and their costs known.
	return slow() || costs_.measured() < 64 || ++unmeasured_ % 8 == 0;
}

void ChecksInFlight::learn(std::uint64_t from, std::uint64_t to, std::chrono::nanoseconds wall,
			   unsigned long long cpu, bool waited)
{
	costs_.learn(wall, cpu, waited, static_cast<std::size_t>(to - from));
	// The check seen to run long is in the means now.
	if (stalled_ && from <= stalled_at_ && stalled_at_ < to)
		stalled_ = false;
}

void ChecksInFlight::stall(std::uint64_t at)
{
	stalled_ = true;
	stalled_at_ = at;
}
