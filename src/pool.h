// Checks in flight together: a bounded pool of worker threads that checks the
// items of a source while the calling thread hands the results on in the
// source's order.
#ifndef ENCCHECK_POOL_H
#define ENCCHECK_POOL_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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
// after the other. With more, `check` runs on up to `jobs` worker threads
// (`worker` is the thread's index, below `jobs`, for its scratch) while
// `next` and `done` stay on the calling thread; at most 4 * jobs items are in
// flight. An exception from any of the three stops the run: the items before
// it are done, the workers are joined, and it is rethrown.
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
	const std::size_t window = 4 * static_cast<std::size_t>(jobs);
	std::vector<Slot> ring(window);

	// Shared with the workers, under `lock`: the items [head, tail) are in
	// flight, and those from `taken` on still wait for a worker.
	std::mutex lock;
	std::condition_variable work_ready, head_finished;
	std::uint64_t head = 0, tail = 0, taken = 0;
	bool closing = false;

	auto work = [&](unsigned worker) {
		std::unique_lock<std::mutex> hold(lock);
		for (;;) {
			work_ready.wait(hold, [&] { return closing || taken < tail; });
			if (taken == tail)
				return;
			const std::uint64_t at = taken++;
			Slot &slot = ring[at % window];
			hold.unlock();
			// The slot is this worker's alone until it is finished.
			try {
				slot.result = check(slot.item, worker);
			} catch (...) {
				slot.failure = std::current_exception();
			}
			hold.lock();
			slot.finished = true;
			if (at == head)
				head_finished.notify_one();
		}
	};

	std::vector<std::thread> workers;
	auto stop = [&] {
		{
			std::lock_guard<std::mutex> hold(lock);
			closing = true;
		}
		work_ready.notify_all();
		for (auto &t : workers)
			t.join();
	};
	try {
		for (unsigned k = 0; k < jobs; ++k)
			workers.emplace_back(work, k);
	} catch (const std::system_error &) {
		// Fewer threads than asked for still give the same output.
		if (workers.empty()) {
			run_in_order<Item, Result>(1, next, check, done);
			return;
		}
	}

	try {
		bool exhausted = false;
		for (;;) {
			// Fill the window. The free slot at `tail` is the calling
			// thread's own until `tail` moves past it.
			while (!exhausted && tail - head < window) {
				Slot &slot = ring[tail % window];
				if (!next(slot.item)) {
					exhausted = true;
					break;
				}
				slot.finished = false;
				slot.failure = nullptr;
				{
					std::lock_guard<std::mutex> hold(lock);
					++tail;
				}
				work_ready.notify_one();
			}
			if (head == tail)
				break;
			Slot &first = ring[head % window];
			{
				std::unique_lock<std::mutex> hold(lock);
				head_finished.wait(hold, [&] { return first.finished; });
			}
			if (first.failure)
				std::rethrow_exception(first.failure);
			done(first.item, first.result);
			std::lock_guard<std::mutex> hold(lock);
			++head;
		}
	} catch (...) {
		stop();
		throw;
	}
	stop();
}

#endif
