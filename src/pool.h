// Checks in flight together: a bounded pool of worker threads that checks the
// items of a source while the calling thread hands the results on in the
// source's order.
#ifndef ENCCHECK_POOL_H
#define ENCCHECK_POOL_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

// Jobs when nothing says otherwise. The work is waiting on the storage, not
// computing: on a share each check is a few round trips, so many checks in
// flight hide the latency whatever the number of cores.
constexpr unsigned default_jobs = 64;

// The most jobs the program runs; each holds one open file at most.
constexpr unsigned max_jobs = 256;

// Returns `requested` limited to 1..max_jobs and to what the process may
// open at once, leaving room for the standard streams and the list.
// Example: jobs_within_limits(1000) gives 256 where 1024 files may be open.
unsigned jobs_within_limits(unsigned long long requested);

// Calls `next(item)` until it returns false, `check(item, worker)` on each
// item it filled, and `done(item, result)` on each item in the order `next`
// filled them. With one job everything runs on the calling thread, one item
// after the other. With more, `check` runs on worker threads, and on the
// calling thread while checks are quick, with `next` and `done` on the
// calling thread alone: two checks at a time while checks are quick, `jobs`
// once they wait on the storage. `worker` names the thread, from 0 for the
// calling one to `jobs`, for its scratch. At most 4 * jobs items are in
// flight. An exception from any of the three stops
// the run: the items before it are done, the workers are joined, and it is
// rethrown.
// Example: with next yielding 1, 2, 3 and check squaring, done sees (1, 1),
// (2, 4), (3, 9) in that order for any number of jobs.
template <class Item, class Result, class Next, class Check, class Done>
void run_in_order(unsigned jobs, Next &&next, Check &&check, Done &&done)
{
	if (jobs <= 1) {
		Item item{};
		while (next(item)) {
			Result result = check(item, 0u);
			done(item, result);
		}
		return;
	}

	struct Slot {
		Item item{};
		Result result{};
		std::exception_ptr failure;
		bool finished = false;
	};
	const std::uint64_t window = 4 * static_cast<std::uint64_t>(jobs);
	std::vector<Slot> ring(window);

	// Shared, under `lock`: the items [head, tail) are in flight, those from
	// `taken` on wait for a thread, and `finished` marks the slots done;
	// `busy` threads are checking, `idle` workers wait for work, and `average`
	// is a running mean of the time one check takes, over `measured`
	// claims. Threads wait only when they have nothing to do and are woken
	// only when someone waits, so that handing items over costs a few
	// uncontended locks per batch.
	std::mutex lock;
	std::condition_variable work_ready, head_finished;
	std::uint64_t head = 0, tail = 0, taken = 0;
	unsigned idle = 0, busy = 0;
	std::chrono::nanoseconds average{0};
	unsigned long long measured = 0;
	bool main_waiting = false, closing = false;

	// Checks that wait on the storage (a share, a cold disk) take longer
	// than this; quicker ones mostly compute, and threads beyond a second
	// one would only contend for the processor and the file system's locks.
	constexpr std::chrono::nanoseconds slow_check = std::chrono::microseconds(50);
	// Checks in flight at most, on the workers and the calling thread: two
	// while checks are quick, `jobs` once they wait on the storage.
	auto in_flight = [&] { return average >= slow_check ? jobs : 2u; };

	// Checks the items [from, to), then marks them finished; `hold` is
	// locked before and after.
	auto check_claimed = [&](std::unique_lock<std::mutex> &hold, std::uint64_t from,
				 std::uint64_t to, unsigned worker) {
		hold.unlock();
		const auto start = std::chrono::steady_clock::now();
		// The slots are this thread's alone until they are finished.
		for (std::uint64_t at = from; at < to; ++at) {
			Slot &slot = ring[at % window];
			try {
				slot.result = check(slot.item, worker);
			} catch (...) {
				slot.failure = std::current_exception();
			}
		}
		const auto each = (std::chrono::steady_clock::now() - start) /
				  static_cast<std::chrono::nanoseconds::rep>(to - from);
		hold.lock();
		const bool was_slow = average >= slow_check;
		// A mean over the last few dozen checks, each counted as at most
		// eight times the mark, so that checks held up by chance (a busy
		// machine, a page fault) do not wake every worker while a slow
		// storage does within a few checks.
		const auto sample = std::min<std::chrono::nanoseconds>(
		    std::chrono::duration_cast<std::chrono::nanoseconds>(each), 8 * slow_check);
		average += (sample - average) / 32;
		++measured;
		for (std::uint64_t at = from; at < to; ++at)
			ring[at % window].finished = true;
		if (main_waiting && from <= head && head < to)
			head_finished.notify_one();
		if (!was_slow && average >= slow_check && idle > 0 && taken < tail)
			work_ready.notify_all();
	};
	// Claims a share of the waiting items, so that each thread takes a few
	// at a time when many wait and one at a time when few do.
	auto claim = [&] {
		// One at a time while the time a check takes is not yet known or
		// is long: a batch of slow checks on one thread would hold up the
		// report behind them.
		std::uint64_t n = 1;
		if (measured >= 8 && average < slow_check) {
			const std::uint64_t share = (tail - taken) / 4;
			n = share < 1 ? 1 : share > 16 ? 16 : share;
		}
		const std::uint64_t from = taken;
		taken += n;
		return from;
	};

	auto work = [&](unsigned worker) {
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
		// A table of open files of its own: a process whose threads share
		// one takes its lock and counts references on every open, read and
		// close. The workers open and close their files themselves; should
		// this fail they share, which only costs time. (ThreadSanitizer
		// knows one table per process, and would take the same number in
		// two tables for one file.)
		unshare(CLONE_FILES);
#endif
		std::unique_lock<std::mutex> hold(lock);
		for (;;) {
			if (taken < tail && busy < in_flight()) {
				const std::uint64_t from = claim();
				++busy;
				check_claimed(hold, from, taken, worker);
				--busy;
				continue;
			}
			if (closing)
				return;
			++idle;
			work_ready.wait(hold);
			--idle;
		}
	};

	std::vector<std::thread> workers;
	bool spawn_failed = false;
	// Starts workers until `count` run. They start when checks turn out to
	// wait on the storage, not before: idle threads cost memory, and their
	// stacks a round of processor interrupts each when they end.
	auto spawn = [&](unsigned count) {
		while (!spawn_failed && workers.size() < count) {
			try {
				workers.emplace_back(work, static_cast<unsigned>(workers.size() + 1));
			} catch (const std::system_error &) {
				// Fewer threads than asked for still give the same output.
				spawn_failed = true;
			}
		}
	};
	auto stop = [&] {
		{
			std::lock_guard<std::mutex> hold(lock);
			closing = true;
		}
		work_ready.notify_all();
		for (auto &t : workers)
			t.join();
	};
	spawn(1);
	if (workers.empty()) {
		run_in_order<Item, Result>(1, next, check, done);
		return;
	}

	try {
		bool exhausted = false;
		// Filled by the calling thread, not yet handed to the workers.
		std::uint64_t filled = 0;
		// Whether checks wait on the storage, as last seen under `lock`.
		bool slow = false;
		// Hands the filled items over; `lock` is held.
		auto publish = [&] {
			slow = average >= slow_check;
			const bool more = filled > tail;
			tail = filled;
			const unsigned wanted = in_flight();
			if (more && idle > 0 && busy < wanted) {
				if (wanted - busy > 1 && tail - taken > 1)
					work_ready.notify_all();
				else
					work_ready.notify_one();
			}
		};
		std::unique_lock<std::mutex> hold(lock, std::defer_lock);
		for (;;) {
			// Fill the window. The free slots from `filled` on are the
			// calling thread's own until `tail` moves past them. When
			// checks wait on the storage each item is handed over at once,
			// so that a slow source does not hold them up; else in batches.
			while (!exhausted && filled - head < window) {
				Slot &slot = ring[filled % window];
				if (!next(slot.item)) {
					exhausted = true;
					break;
				}
				slot.finished = false;
				slot.failure = nullptr;
				++filled;
				if (filled - tail >= (slow ? 1u : 32u)) {
					hold.lock();
					publish();
					hold.unlock();
				}
			}
			if (slow)
				spawn(jobs);
			hold.lock();
			publish();
			if (head == tail)
				break;
			// Hand on every finished item from the head on.
			std::uint64_t ready = head;
			while (ready < tail && ring[ready % window].finished)
				++ready;
			if (ready == head) {
				// Help with quick checks rather than wait for them.
				// Slow ones have workers enough, and the calling thread
				// the report and the source to keep going.
				if (taken < tail && !slow && busy < in_flight()) {
					const std::uint64_t from = claim();
					++busy;
					check_claimed(hold, from, taken, 0);
					--busy;
				} else {
					main_waiting = true;
					head_finished.wait(hold);
					main_waiting = false;
				}
				hold.unlock();
				continue;
			}
			hold.unlock();
			for (std::uint64_t at = head; at < ready; ++at) {
				Slot &slot = ring[at % window];
				if (slot.failure)
					std::rethrow_exception(slot.failure);
				done(slot.item, slot.result);
				// Items handed on leave the window one by one, so that
				// an exception from `done` stops it at its own item.
				head = at + 1;
			}
		}
	} catch (...) {
		stop();
		throw;
	}
	stop();
}

#endif
