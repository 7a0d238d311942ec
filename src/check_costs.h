// What the checks of a run have cost so far, and how many of them in flight
// that calls for: a tally of their times, with no threads and no clock of
// its own, that the pool keeps under its lock.
#ifndef ENCCHECK_CHECK_COSTS_H
#define ENCCHECK_CHECK_COSTS_H

#include <chrono>
#include <cstddef>

// Checks that wait on the storage (a share, a cold disk) or compute (a key
// derivation) take longer than this; quicker ones are a few system calls,
// and more threads than a few would only contend for the processor and the
// file system's locks.
constexpr std::chrono::nanoseconds slow_check = std::chrono::microseconds(50);

class CheckCosts {
public:
	// Takes in a claim of `n` checks (n >= 1) that took `wall` in all and
	// spent `cpu` nanoseconds of processor time; `waited` tells whether the
	// thread gave up its core to wait meanwhile (true where the platform
	// cannot tell).
	void learn(std::chrono::nanoseconds wall, unsigned long long cpu, bool waited, std::size_t n);

	// Whether checks are slow, by the time they take or the processor time
	// they spend.
	// Example: false after 100 checks of 10 us; true after one of 40 ms of
	// hashing among them.
	bool slow() const;

	// Checks in flight at most, when checks are `slow` (slow(), or held
	// slow by the caller): `quick` while they are not; else enough to keep
	// `cores` busy computing while the others wait on the storage (the
	// cores times the time a check takes over the processor time it spends,
	// when most checks wait 50 us or more each), up to `jobs`, at least
	// `quick`.
	// Example: 16 on 15 cores for checks that only compute; `jobs` for
	// checks of 3 ms of waiting and 30 us of processor time each.
	unsigned in_flight(bool slow, unsigned cores, unsigned quick, unsigned jobs) const;

	// The claims taken in so far.
	unsigned long long measured() const { return measured_; }

private:
	// A running mean of the time one check takes, clipped.
	std::chrono::nanoseconds average_{0};
	// Sums that fade of the time, the processor time and the items of the
	// claims, and of the items that waited 50 us or more each. The items'
	// sum starts as if a few dozen checks had cost nothing, so that the
	// first checks of a run, slower as its files and pages are new, do not
	// start every worker; one key derivation does.
	double wall_sum_ = 0, cpu_sum_ = 0, items_sum_ = 64, waited_sum_ = 0;
	unsigned long long measured_ = 0;
};

#endif
