// The tally of what checks cost: when they count as slow, and how many in
// flight their times call for, from times given, with no threads.
#include "check_costs.h"

#include <gtest/gtest.h>

#include <chrono>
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
struct Claims {
	std::string what;
	int count;
	Check usual;
	int every;
	Check odd;
	bool slow;
	unsigned in_flight; // on 15 cores, 2 quick, 64 jobs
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
	    {"quick checks", 500, quick, 0, quick, false, 2},
	    {"one key derivation in 81 among quick ones", 500, quick, 81, hashing, true, 16},
	    {"checks that wait on a share", 200, share, 0, share, true, 64},
	    {"computing, one in 20 held 5 ms by a lock", 400, computing, 20,
	     Check{milliseconds(5), microseconds(200), true}, true, 16},
	    {"computing, put aside for other programs", 400, Check{microseconds(600), microseconds(200), false}, 0,
	     computing, true, 16},
	    {"waits under 50 us a check", 400, Check{microseconds(230), microseconds(200), true}, 0, computing,
	     true, 16},
	    // 15 cores times 38 ms taken over 23.1 ms spent, every five checks.
	    {"a share's documents, a fifth of them hashing", 500, share, 5,
	     Check{milliseconds(26), milliseconds(23), true}, true, 25},
	};
	for (const Claims &r : runs) {
		const CheckCosts c = tally(r);
		EXPECT_EQ(c.slow(), r.slow) << r.what;
		EXPECT_EQ(c.in_flight(c.slow(), 15, 2, 64), r.in_flight) << r.what;
		EXPECT_EQ(c.measured(), static_cast<unsigned long long>(r.count)) << r.what;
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

} // namespace
