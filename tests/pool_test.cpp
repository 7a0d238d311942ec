// The pool of checks: results handed on in source order whatever the jobs
// and whatever order the checks finish in, and failures that stop the run.
#include "pool.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <string>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Runs the pool over 0..count-1 with checks of random length and returns
// what `done` saw, in the order it saw it.
std::vector<std::pair<int, long>> squares(unsigned jobs, int count, std::atomic<int> *peak,
					 bool slow = true)
{
	std::atomic<int> running = 0;
	int produced = 0;
	std::vector<std::pair<int, long>> seen;
	run_in_order<int, long>(
	    [&](int &item) {
		    item = produced;
		    return produced++ < count;
	    },
	    [&](const int &item, unsigned worker) {
		    EXPECT_LE(worker, jobs);
		    const int now = ++running;
		    for (int seen_peak = *peak; now > seen_peak && !peak->compare_exchange_weak(seen_peak, now);)
			    ;
		    // Later items often finish first.
		    if (slow)
			    std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 300));
		    --running;
		    return static_cast<long>(item) * item;
	    },
	    [&](const int &item, const long &result) { seen.emplace_back(item, result); }, {.jobs = jobs});
	return seen;
}

// Every item is done once, in source order, for any number of jobs, and
// no more checks run at once than there are jobs.
TEST(Pool, ResultsInSourceOrder)
{
	for (unsigned jobs : {0u, 1u, 2u, 3u, 16u, 64u}) {
		std::atomic<int> peak = 0;
		const auto seen = squares(jobs, 2000, &peak);
		ASSERT_EQ(seen.size(), 2000u) << jobs;
		for (std::size_t k = 0; k < seen.size(); ++k) {
			const int item = static_cast<int>(k);
			ASSERT_EQ(seen[k], std::make_pair(item, static_cast<long>(item) * item)) << jobs;
		}
		EXPECT_LE(peak, static_cast<int>(std::max(jobs, 1u)));
		if (jobs >= 2) {
			EXPECT_GE(peak, 2) << "checks never overlapped with " << jobs << " jobs";
		}
	}
}

// Spins on the calling thread until it has spent `ns` of processor time.
void compute_for(unsigned long long ns)
{
	const unsigned long long until = thread_processor_ns() + ns;
	while (thread_processor_ns() < until)
		;
}

// Checks that compute, one item in 20 among quick ones, run several at once
// on the cores given: the window widens past 4 * jobs items rather than
// keep the cheap items behind them waiting in order; the order holds.
TEST(Pool, SparseComputingChecksShareTheCores)
{
	if (thread_processor_ns() == 0)
		GTEST_SKIP() << "no processor clock for threads here";
	constexpr int count = 20 * 100;
	std::atomic<int> computing = 0, peak = 0;
	int produced = 0;
	std::vector<int> seen;
	run_in_order<int, int>(
	    [&](int &item) {
		    item = produced;
		    return produced++ < count;
	    },
	    [&](const int &item, unsigned) {
		    if (item % 20 == 10) {
			    const int now = ++computing;
			    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);)
				    ;
			    compute_for(2000000);
			    --computing;
		    }
		    return item;
	    },
	    [&](const int &item, const int &) { seen.push_back(item); }, {.jobs = 4, .cores = 4});
	ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
	for (int k = 0; k < count; ++k)
		ASSERT_EQ(seen[static_cast<std::size_t>(k)], k);
	// 16 items in the window would hold one such check at a time.
	EXPECT_GE(peak, 3);
}

// A long check that starts while checks are quick brings workers for the
// others while it runs, not after: the first check of every 80th item that
// a worker takes computes until two more compute beside it, and so do those
// behind it, on the cores given. The calling thread's own checks stay
// quick here, since a long one of its own holds up the source until it
// ends. Nothing here waits a fixed time: the source goes on until the first
// long check has ended, however late the machine's load lets the worker
// start, and the checks compute until what the test looks for happens, or
// until a deadline far past it when it does not.
TEST(Pool, LongCheckAmongQuickOnesStartsWorkersWhileItRuns)
{
	if (thread_processor_ns() == 0)
		GTEST_SKIP() << "no processor clock for threads here";
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	std::atomic<int> computing = 0, beside_first = 0, on_workers = 0;
	std::atomic<bool> first_started = false, first_running = false, first_ended = false;
	int produced = 0, done = 0;
	run_in_order<int, int>(
	    [&](int &item) {
		    item = produced++;
		    return !first_ended && std::chrono::steady_clock::now() < deadline;
	    },
	    [&](const int &item, unsigned worker) {
		    if (worker != 0)
			    ++on_workers;
		    if (item % 80 != 40 || worker == 0)
			    return item;
		    const bool first = !first_started.exchange(true);
		    if (first)
			    first_running = true;
		    const int now = ++computing;
		    for (int p = beside_first; first_running && now > p && !beside_first.compare_exchange_weak(p, now);)
			    ;
		    // Computes, as a key derivation does, without waiting.
		    while (beside_first < 3 && std::chrono::steady_clock::now() < deadline)
			    ;
		    if (first) {
			    first_running = false;
			    first_ended = true;
		    }
		    --computing;
		    return item;
	    },
	    [&](const int &, const int &) { ++done; }, {.jobs = 16, .cores = 4});
	EXPECT_EQ(done, produced - 1);
	ASSERT_TRUE(first_started) << "no worker took a long check of the " << produced - 1 << " items, "
				   << on_workers << " checked on workers";
	// Two checks at a time while they are quick: a third computing while
	// the first does came with the workers it brought.
	EXPECT_GE(beside_first, 3);
}

// Computing checks of which one in `waiting_every` (none for 0) also waits
// 5 ms (a storage's round trips, or a lock the system holds while threads
// start): returns the most that ran at once, with 16 jobs on 2 cores. Each
// of the 400 is done once.
int peak_with_waits(int waiting_every)
{
	std::atomic<int> running = 0, peak = 0;
	int produced = 0, done = 0;
	run_in_order<int, int>(
	    [&](int &item) {
		    item = produced;
		    return produced++ < 400;
	    },
	    [&](const int &item, unsigned) {
		    const int now = ++running;
		    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);)
			    ;
		    compute_for(200000);
		    if (waiting_every > 0 && item % waiting_every == 0)
			    std::this_thread::sleep_for(std::chrono::milliseconds(5));
		    --running;
		    return item;
	    },
	    [&](const int &, const int &) { ++done; }, {.jobs = 16, .cores = 2});
	EXPECT_EQ(done, 400);
	return peak;
}

// Checks that only compute run on the cores given, however many jobs: a
// thread more than the cores, not one per job.
TEST(Pool, ComputingChecksTakeTheCoresNotTheJobs)
{
	if (thread_processor_ns() == 0)
		GTEST_SKIP() << "no processor clock for threads here";
	const int peak = peak_with_waits(0);
	EXPECT_GE(peak, 2);
	EXPECT_LE(peak, 3);
}

// More checks run than there are cores only while most checks wait: a few
// long waits among them do not start every job.
TEST(Pool, OnlyChecksThatMostlyWaitTakeMoreThanTheCores)
{
	if (thread_processor_ns() == 0 || thread_waits() == ~0ull)
		GTEST_SKIP() << "no processor clock or count of waits for threads here";
	// Checks that compute get a thread more than the 2 cores: 3.
	EXPECT_LE(peak_with_waits(20), 3);
	EXPECT_GE(peak_with_waits(1), 5);
}

// Quick checks, whose costs the pool samples, then checks that wait (a
// share gone slow): the waits are seen and more checks than the cores run.
TEST(Pool, ChecksThatTurnToWaitingAfterQuickOnesTakeMoreThanTheCores)
{
	if (thread_processor_ns() == 0 || thread_waits() == ~0ull)
		GTEST_SKIP() << "no processor clock or count of waits for threads here";
	std::atomic<int> running = 0, peak = 0;
	int produced = 0, done = 0;
	run_in_order<int, int>(
	    [&](int &item) {
		    item = produced;
		    return produced++ < 2400;
	    },
	    [&](const int &item, unsigned) {
		    if (item < 2000)
			    return item;
		    const int now = ++running;
		    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);)
			    ;
		    std::this_thread::sleep_for(std::chrono::milliseconds(2));
		    --running;
		    return item;
	    },
	    [&](const int &, const int &) { ++done; }, {.jobs = 16, .cores = 2});
	EXPECT_EQ(done, 2400);
	// More than the 3 that checks which compute get on 2 cores.
	EXPECT_GE(peak, 5);
}

// Runs the pool over 0..count-1, checks and results being the item itself,
// with an exception thrown by the source, the check or the sink at item
// `at`; returns the items done.
enum class FailIn { source, check, sink };
std::vector<int> fail(unsigned jobs, FailIn where, int at)
{
	int produced = 0;
	std::vector<int> seen;
	auto next = [&](int &item) {
		if (where == FailIn::source && produced == at)
			throw std::runtime_error("source");
		item = produced++;
		return item < 1000;
	};
	auto check = [&](const int &item, unsigned) {
		if (where == FailIn::check && item == at)
			throw std::runtime_error("check");
		return item;
	};
	auto done = [&](const int &item, const int &) {
		if (where == FailIn::sink && item == at)
			throw std::runtime_error("sink");
		seen.push_back(item);
	};
	EXPECT_THROW((run_in_order<int, int>(next, check, done, {.jobs = jobs})), std::runtime_error);
	return seen;
}

// Quick checks, which the pool runs on fewer threads, keep the order too.
TEST(Pool, QuickChecksInSourceOrder)
{
	for (unsigned jobs : {2u, 64u}) {
		std::atomic<int> peak = 0;
		const auto seen = squares(jobs, 100000, &peak, false);
		ASSERT_EQ(seen.size(), 100000u) << jobs;
		for (std::size_t k = 0; k < seen.size(); ++k)
			ASSERT_EQ(seen[k].first, static_cast<int>(k)) << jobs;
	}
}

// A failure in the source, a check or the sink stops the run with the
// workers joined; a failed check comes after every item before it is done.
TEST(Pool, FailureStopsTheRun)
{
	for (unsigned jobs : {1u, 4u, 32u}) {
		std::vector<int> before;
		for (int k = 0; k < 300; ++k)
			before.push_back(k);
		EXPECT_EQ(fail(jobs, FailIn::check, 300), before) << jobs;
		EXPECT_EQ(fail(jobs, FailIn::sink, 300), before) << jobs;
		const std::vector<int> seen = fail(jobs, FailIn::source, 300);
		EXPECT_LE(seen.size(), 300u) << jobs;
		for (std::size_t k = 0; k < seen.size(); ++k)
			EXPECT_EQ(seen[k], static_cast<int>(k));
	}
}

// After each run of items handed on, the after-burst call comes before the
// source is read again and before the end, on the calling thread.
TEST(Pool, AfterEachBurstBeforeTheSource)
{
	for (unsigned jobs : {1u, 2u, 16u}) {
		const std::thread::id caller = std::this_thread::get_id();
		std::string events; // n: next, d: done, a: after the burst
		int produced = 0;
		const std::function<void()> after = [&] {
			EXPECT_EQ(std::this_thread::get_id(), caller);
			events += 'a';
		};
		run_in_order<int, int>(
		    [&](int &item) {
			    events += 'n';
			    item = produced;
			    return produced++ < 500;
		    },
		    [&](const int &item, unsigned) {
			    std::this_thread::sleep_for(std::chrono::microseconds((item * 31) % 200));
			    return item;
		    },
		    [&](const int &, const int &) { events += 'd'; }, {.jobs = jobs, .after_burst = after});
		EXPECT_EQ(std::count(events.begin(), events.end(), 'd'), 500) << jobs;
		EXPECT_EQ(events.find("dn"), std::string::npos) << jobs;
		const std::size_t last_done = events.rfind('d');
		ASSERT_LT(last_done + 1, events.size()) << jobs;
		EXPECT_EQ(events[last_done + 1], 'a') << jobs;
	}
}

// Parses the jobs of the command line and of ENCCHECK_JOBS: whole numbers
// from 1 to 256 and nothing else.
TEST(Pool, ParsesJobs)
{
	for (const char *good : {"1", "8", "64", "256", "007"})
		EXPECT_TRUE(parse_jobs(good).has_value()) << good;
	EXPECT_EQ(parse_jobs("256"), 256u);
	EXPECT_EQ(parse_jobs("007"), 7u);
	for (const char *bad : {"", "0", "000", "-1", "+1", " 1", "1 ", "abc", "8x", "257", "300",
				"0x10", "1e2", "99999999999999999999"})
		EXPECT_FALSE(parse_jobs(bad).has_value()) << bad;
}

// The jobs asked for are kept within 1 and the most the program runs; a
// request past what an unsigned holds is not cut to its low bits.
TEST(Pool, JobsWithinLimits)
{
	EXPECT_EQ(jobs_within_limits(0), 1u);
	EXPECT_EQ(jobs_within_limits(1), 1u);
	EXPECT_EQ(jobs_within_limits(7), 7u);
	if (open_file_limit() < 16 + max_jobs + 1)
		GTEST_SKIP() << "the open-file limit holds fewer jobs than the most";
	EXPECT_EQ(jobs_within_limits(max_jobs), max_jobs);
	EXPECT_EQ(jobs_within_limits(1ull << 40), max_jobs);
	EXPECT_EQ(jobs_within_limits((1ull << 32) + 7), max_jobs);
}

// Under an open-file limit of 116, 100 jobs of one file each fit beside the
// 16 files kept in reserve, however many are asked for, and 16 jobs of five
// files each beside 16 more; under a limit of 20, one job at least.
TEST(Pool, JobsWithinTheOpenFileLimit)
{
	rlimit was{};
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
	if (was.rlim_max != RLIM_INFINITY && was.rlim_max < 116)
		GTEST_SKIP() << "the hard limit is below 116";
	struct Case {
		rlim_t limit;
		unsigned long long asked;
		unsigned per_job;
		unsigned long long extra;
		unsigned jobs;
	};
	for (const Case c : {Case{116, 1000, 1, 0, 100}, Case{116, 1ull << 40, 1, 0, 100}, Case{116, 1000, 5, 16, 16},
			     Case{20, 1000, 5, 16, 1}, Case{20, 1000, 1, 0, 4}}) {
		rlimit lower = was;
		lower.rlim_cur = c.limit;
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lower), 0);
		const unsigned got = jobs_within_limits(c.asked, c.per_job, c.extra);
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
		EXPECT_EQ(got, c.jobs) << c.limit << " " << c.asked << " " << c.per_job << " " << c.extra;
	}
}

} // namespace
