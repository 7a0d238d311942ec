// What the checks of a run have cost so far, and how many of them in flight
// that calls for: a tally of their times (CheckCosts) and the policy of a
// pool's checks in flight built on it (ChecksInFlight), with no threads and
// no clock of their own, that the pool keeps under its lock.
#ifndef ENCCHECK_CHECK_COSTS_H
#define ENCCHECK_CHECK_COSTS_H

#include <chrono>
#include <cstddef>
#include <cstdint>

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

// How many checks a pool keeps in flight, from what its claims of items
// cost and from a check its calling thread saw run long; whether a claim
// may take more than one item; and which claims ask the system what they
// cost. Items are numbered in source order.
//
// Locking rule: it has no lock of its own and is not safe to share as is;
// its owner calls every member under one lock of its own (OrderedPool:
// lock_), so that the workers and the calling thread see one tally.
class ChecksInFlight {
public:
	// For a pool of `jobs` (2 or more) checks at most, `quick` of them
	// (limited to 2..jobs) while checks are quick, on `cores` cores (1 or
	// more) that checks which compute share.
	ChecksInFlight(unsigned jobs, unsigned quick, unsigned cores);

	// Whether checks are slow: by what they cost, or from stall(at) until
	// the claim that holds item `at` is learned.
	bool slow() const { return stalled_ || costs_.slow(); }

	// Whether stall holds checks slow now.
	bool stalled() const { return stalled_; }

	// Checks in flight at most, the calling thread's among them, as
	// CheckCosts::in_flight says for slow().
	// Example: quick() while checks are quick; 5 on 4 cores once a check
	// is stalled and nothing else is known.
	unsigned most() const;

	// Checks in flight while checks are quick.
	unsigned quick() const { return quick_; }

	// Whether a claim may take more than one item: once 8 claims are
	// learned and while checks are quick. One at a time while what a check
	// costs is not known or is long, since a batch of slow checks on one
	// thread would hold up the report behind them.
	bool batches() const { return costs_.measured() >= 8 && !slow(); }

	// Whether the claim about to be checked should ask the system what its
	// thread spent and whether it waited: each while checks are slow or
	// the first 64 claims are not in, else one in 8, counting those that
	// do not. The others count as computing all the time they take, which
	// on their own cannot make checks slow.
	bool measure_claim();

	// Takes in the claim of items [from, to) (from < to) that took `wall`
	// in all and spent `cpu` nanoseconds of processor time; `waited` as in
	// CheckCosts::learn. Ends the stall when the claim holds its item.
	void learn(std::uint64_t from, std::uint64_t to, std::chrono::nanoseconds wall, unsigned long long cpu,
		   bool waited);

	// The check of item `at` ran long while checks were quick (a key
	// derivation, a share's round trips): checks count as slow until its
	// claim is learned, rather than keep the other cores idle all that
	// time.
	void stall(std::uint64_t at);

private:
	unsigned jobs_, quick_, cores_;
	// What the checks have cost so far.
	CheckCosts costs_;
	// Whether checks are held slow for the check of item stalled_at_.
	bool stalled_ = false;
	std::uint64_t stalled_at_ = 0;
	// Claims whose costs were not asked of the system, while checks were
	// quick.
	std::uint64_t unmeasured_ = 0;
};

#endif
