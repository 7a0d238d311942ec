// The tally of what checks cost: when they count as slow, and how many in
// flight their times call for, from times given, with no threads; and the
// pool's policy of checks in flight built on it.
#include "check_costs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A run of claims of one check each: `count` of them, every `every`-th
// (from the first) taking `odd` instead of `usual`.
struct Check {
	nanoseconds wall;
	nanoseconds cpu;
	bool waited;
};
// The checks in flight a run's costs call for, beside the cores and jobs:
// the quick ones; a thread more than the cores, as checks that compute
// need; more than that but not every job, for checks that wait as long
// as they compute; or every job, for checks that mostly wait.
enum class InFlight { quick, cores, between, jobs };
struct Claims {
	std::string what;
	int count;
	Check usual;
	int every;
	Check odd;
	bool slow;
	InFlight in_flight;
};

CheckCosts tally(const Claims &r)
{
	CheckCosts c;
	for (int k = 0; k < r.count; ++k) {
		const Check &x = r.every > 0 && k % r.every == 0 ? r.odd : r.usual;
		c.learn(x.wall, static_cast<unsigned long long>(x.cpu.count()), x.waited, 1);
	}
	return c;
}

TEST(CheckCosts, SlowAndInFlightByWhatChecksCost)
{
	const Check quick{microseconds(10), microseconds(10), false};
	const Check hashing{milliseconds(23), milliseconds(23), false};
	const Check share{milliseconds(3), microseconds(30), true};
	const Check computing{microseconds(200), microseconds(200), false};
	const std::vector<Claims> runs = {
	    {"quick checks", 500, quick, 0, quick, false, InFlight::quick},
	    {"one key derivation in 81 among quick ones", 500, quick, 81, hashing, true, InFlight::cores},
	    {"checks that wait on a share", 200, share, 0, share, true, InFlight::jobs},
	    {"computing, one in 20 held 5 ms by a lock", 400, computing, 20,
	     Check{milliseconds(5), microseconds(200), true}, true, InFlight::cores},
	    {"computing, put aside for other programs", 400, Check{microseconds(600), microseconds(200), false}, 0,
	     computing, true, InFlight::cores},
	    {"waits under 50 us a check", 400, Check{microseconds(230), microseconds(200), true}, 0, computing,
	     true, InFlight::cores},
	    // About 38 ms taken for 23 ms spent, every five checks.
	    {"a share's documents, a fifth of them hashing", 500, share, 5,
	     Check{milliseconds(26), milliseconds(23), true}, true, InFlight::between},
	};
	struct Machine {
		unsigned cores, quick, jobs;
	};
	for (const Machine m : {Machine{15, 2, 64}, Machine{4, 2, 64}, Machine{8, 3, 256}}) {
		for (const Claims &r : runs) {
			const std::string what = r.what + " on " + std::to_string(m.cores) + " cores";
			const CheckCosts c = tally(r);
			EXPECT_EQ(c.slow(), r.slow) << what;
			EXPECT_EQ(c.measured(), static_cast<unsigned long long>(r.count)) << what;
			const unsigned n = c.in_flight(c.slow(), m.cores, m.quick, m.jobs);
			if (r.in_flight == InFlight::quick) {
				EXPECT_EQ(n, m.quick) << what;
				continue;
			}
			// Slow checks keep every core busy, within the jobs.
			EXPECT_GE(n, m.cores + 1) << what;
			EXPECT_LE(n, m.jobs) << what;
			if (r.in_flight == InFlight::cores) {
				EXPECT_LE(n, m.cores + 1) << what;
			} else if (r.in_flight == InFlight::between) {
				EXPECT_GT(n, m.cores + 1) << what;
				EXPECT_LT(n, m.jobs) << what;
			} else {
				EXPECT_EQ(n, m.jobs) << what;
			}
		}
	}
}

// Checks held slow by the caller (one it saw run long) get the cores even
// before any cost says so; the jobs bound the number, and the quick ones
// are the least.
TEST(CheckCosts, InFlightWithinQuickAndJobs)
{
	const CheckCosts none;
	EXPECT_FALSE(none.slow());
	EXPECT_EQ(none.in_flight(false, 15, 3, 64), 3u);
	EXPECT_EQ(none.in_flight(true, 15, 3, 64), 16u);
	EXPECT_EQ(none.in_flight(true, 15, 3, 8), 8u);
	EXPECT_EQ(none.in_flight(true, 1, 3, 64), 3u);
}

// A claim of items [from, to) of quick checks, 10 us each.
void learn_quick(ChecksInFlight &f, std::uint64_t from, std::uint64_t to)
{
	const auto n = static_cast<long long>(to - from);
	f.learn(from, to, microseconds(10 * n), static_cast<unsigned long long>(10000 * n), false);
}

// A check seen to run long holds checks slow, with more in flight than the
// quick ones, until the claim that holds it is in, and only that claim:
// one before it or after it does not end the stall.
TEST(ChecksInFlight, StallLastsUntilItsClaimIsLearned)
{
	ChecksInFlight f(64, 2, 4);
	for (std::uint64_t k = 0; k < 100; ++k)
		learn_quick(f, k, k + 1);
	EXPECT_FALSE(f.slow());
	EXPECT_EQ(f.most(), 2u);
	f.stall(120);
	EXPECT_TRUE(f.slow());
	EXPECT_TRUE(f.stalled());
	EXPECT_GT(f.most(), 4u);
	EXPECT_LE(f.most(), 64u);
	learn_quick(f, 100, 120);
	learn_quick(f, 121, 130);
	EXPECT_TRUE(f.stalled());
	EXPECT_GT(f.most(), 4u);
	learn_quick(f, 120, 121);
	EXPECT_FALSE(f.stalled());
	EXPECT_FALSE(f.slow());
	EXPECT_EQ(f.most(), 2u);
	f.stall(140);
	learn_quick(f, 136, 144);
	EXPECT_FALSE(f.stalled());
}

// The quick ones are kept within 2 and the jobs.
TEST(ChecksInFlight, QuickWithinTwoAndTheJobs)
{
	EXPECT_EQ(ChecksInFlight(16, 0, 4).quick(), 2u);
	EXPECT_EQ(ChecksInFlight(16, 5, 4).quick(), 5u);
	EXPECT_EQ(ChecksInFlight(16, 40, 4).quick(), 16u);
	EXPECT_EQ(ChecksInFlight(16, 5, 4).most(), 5u);
}

// Claims batch only once a few are in and while checks are quick.
TEST(ChecksInFlight, ClaimsBatchWhileChecksAreKnownQuick)
{
	ChecksInFlight f(64, 2, 4);
	for (std::uint64_t k = 0; k < 8; ++k) {
		EXPECT_FALSE(f.batches()) << k;
		learn_quick(f, k, k + 1);
	}
	EXPECT_TRUE(f.batches());
	f.stall(8);
	EXPECT_FALSE(f.batches());
	learn_quick(f, 8, 9);
	EXPECT_TRUE(f.batches());
}

// Every claim asks the system what it cost while the first 64 are not in
// and while checks are slow; else one in 8.
TEST(ChecksInFlight, QuickClaimsAreMeasuredOneInEight)
{
	ChecksInFlight f(64, 2, 4);
	std::uint64_t at = 0;
	for (; at < 64; ++at) {
		EXPECT_TRUE(f.measure_claim()) << at;
		learn_quick(f, at, at + 1);
	}
	int measured = 0;
	for (int k = 0; k < 80; ++k, ++at) {
		measured += f.measure_claim() ? 1 : 0;
		learn_quick(f, at, at + 1);
	}
	EXPECT_EQ(measured, 10);
	f.stall(at);
	for (int k = 0; k < 8; ++k)
		EXPECT_TRUE(f.measure_claim()) << k;
}

} // namespace
