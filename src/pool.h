// Checks in flight together: a bounded pool of worker threads that checks the
// items of a source while the calling thread hands the results on in the
// source's order.
#ifndef ENCCHECK_POOL_H
#define ENCCHECK_POOL_H

#include "platform/process.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

// Jobs when nothing says otherwise. The work is waiting on the storage, not
// computing: on a share each check is a few round trips, so many checks in
// flight hide the latency whatever the number of cores.
constexpr unsigned default_jobs = 64;

// The most jobs the program runs; each holds one open file at most.
constexpr unsigned max_jobs = 256;

// Returns `requested` limited to 1..max_jobs and to what the process may
// open at once, leaving room for the standard streams and the list.
// Each job may hold `files_per_job` open files, and `extra` more are held
// besides (a walk's folders: each item in flight may hold its own).
// Example: jobs_within_limits(1000) gives 256 where 1024 files may be open;
// jobs_within_limits(1000, 5, 16) gives 198 there.
unsigned jobs_within_limits(unsigned long long requested, unsigned files_per_job = 1,
			    unsigned long long extra = 0);

// Returns the number of jobs that `text` spells: a whole number from 1 to
// max_jobs in decimal digits and nothing else; else nothing.
// Example: parse_jobs("8") gives 8; "0", "-1", "abc", "" and "300" give nothing.
std::optional<unsigned> parse_jobs(std::string_view text);

// The pool behind run_in_order, for one run over one source.
//
// Steps: the calling thread fills the window from the source (fill) and
// publishes what it filled (publish); a thread claims a share of the
// published items (claim), checks them without the lock and marks them
// finished (check_claimed); the calling thread hands the finished items on
// from the head in order (hand_on), helping with quick checks or waiting
// for the head while there are none to hand on (help_or_wait).
//
// Shared state and its locking rule. The items are numbered in source
// order; item i lives in ring_[i % window_], and
//     head_ <= taken_ <= tail_ <= filled_ <= head_ + window_.
// - [head_, taken_) are claimed, [taken_, tail_) published and waiting for a
//   thread, [tail_, filled_) filled but not yet published.
// - filled_, exhausted_, slow_, workers_ and spawn_failed_ are the calling
//   thread's alone.
// - tail_ is written by the calling thread under lock_; the workers read it
//   under lock_, the calling thread at any time.
// - head_ is written by the calling thread alone, without lock_, as it hands
//   items on. The workers read it, under lock_, only while main_waiting_ is
//   set: the calling thread sets that under lock_ just before it waits on
//   head_finished_ and clears it under lock_ after, so it does not write
//   head_ then.
// - taken_, idle_, busy_, average_, measured_, main_waiting_, closing_ and
//   each slot's `finished` are read and written under lock_.
// - A slot's item, result and failure belong to the calling thread from
//   filled_ to tail_; to the thread that claimed it from taken_ until it
//   marks it finished under lock_; and to the calling thread again once it
//   has seen `finished` under lock_, until it hands the item on.
// Threads wait only when they have nothing to do and are woken only when
// someone waits, so that handing items over costs a few uncontended locks
// per batch.
template <class Item, class Result, class Next, class Check, class Done>
class OrderedPool {
public:
	OrderedPool(unsigned jobs, Next &next, Check &check, Done &done, bool private_files,
		    const std::function<void()> &after_burst, unsigned quick_jobs)
	    : jobs_(jobs), quick_jobs_(std::clamp(quick_jobs, 2u, jobs)),
	      window_(4 * static_cast<std::uint64_t>(jobs)), next_(next), check_(check), done_(done),
	      after_burst_(after_burst), ring_(window_), private_files_(private_files)
	{
	}

	// Runs the source through as run_in_order says, with at least two jobs.
	void run()
	{
		spawn(quick_jobs_ - 1);
		if (workers_.empty()) {
			// No thread can start: the calling thread does it all.
			run_alone(next_, check_, done_, after_burst_);
			return;
		}
		try {
			hand_on_all();
		} catch (...) {
			stop();
			throw;
		}
		stop();
	}

	// Runs the source through on the calling thread, one item after the
	// other: next, check, done.
	static void run_alone(Next &next, Check &check, Done &done,
			      const std::function<void()> &after_burst)
	{
		Item item{};
		while (next(item)) {
			Result result = check(item, 0u);
			done(item, result);
			if (after_burst)
				after_burst();
		}
	}

private:
	struct Slot {
		Item item{};
		Result result{};
		std::exception_ptr failure;
		bool finished = false;
	};

	// Checks that wait on the storage (a share, a cold disk) take longer
	// than this; quicker ones mostly compute, and threads beyond quick_jobs_
	// would only contend for the processor and the file system's locks.
	static constexpr std::chrono::nanoseconds slow_check = std::chrono::microseconds(50);

	// Checks in flight at most, on the workers and the calling thread:
	// quick_jobs_ while checks are quick, `jobs` once they wait on the
	// storage. Under lock_.
	unsigned in_flight() const { return average_ >= slow_check ? jobs_ : quick_jobs_; }

	// Claims a share of the waiting items, so that each thread takes a few
	// at a time when many wait and one at a time when few do; returns the
	// first. Under lock_, with taken_ < tail_.
	std::uint64_t claim()
	{
		// One at a time while the time a check takes is not yet known or
		// is long: a batch of slow checks on one thread would hold up the
		// report behind them.
		std::uint64_t n = 1;
		if (measured_ >= 8 && average_ < slow_check) {
			const std::uint64_t share = (tail_ - taken_) / 4;
			n = share < 1 ? 1 : share > 16 ? 16 : share;
		}
		const std::uint64_t from = taken_;
		taken_ += n;
		return from;
	}

	// Claims a share, checks it as thread `worker` and marks it finished;
	// `hold` is locked before and after.
	void claim_and_check(std::unique_lock<std::mutex> &hold, unsigned worker)
	{
		const std::uint64_t from = claim();
		++busy_;
		check_claimed(hold, from, taken_, worker);
		--busy_;
	}

	// Checks the claimed items [from, to), then marks them finished and
	// wakes whoever waits for them; `hold` is locked before and after.
	void check_claimed(std::unique_lock<std::mutex> &hold, std::uint64_t from, std::uint64_t to,
			   unsigned worker)
	{
		hold.unlock();
		const auto start = std::chrono::steady_clock::now();
		for (std::uint64_t at = from; at < to; ++at) {
			Slot &slot = ring_[at % window_];
			try {
				slot.result = check_(slot.item, worker);
			} catch (...) {
				slot.failure = std::current_exception();
			}
		}
		const auto each = (std::chrono::steady_clock::now() - start) /
				  static_cast<std::chrono::nanoseconds::rep>(to - from);
		hold.lock();
		const bool was_slow = average_ >= slow_check;
		learn(std::chrono::duration_cast<std::chrono::nanoseconds>(each));
		for (std::uint64_t at = from; at < to; ++at)
			ring_[at % window_].finished = true;
		if (main_waiting_ && from <= head_ && head_ < to)
			head_finished_.notify_one();
		if (!was_slow && average_ >= slow_check && idle_ > 0 && taken_ < tail_)
			work_ready_.notify_all();
	}

	// Takes `each`, the time one check took, into the running mean. Under
	// lock_.
	void learn(std::chrono::nanoseconds each)
	{
		// A mean over the last few dozen checks, each counted as at most
		// eight times the mark, so that checks held up by chance (a busy
		// machine, a page fault) do not wake every worker while a slow
		// storage does within a few checks.
		const auto sample = std::min<std::chrono::nanoseconds>(each, 8 * slow_check);
		average_ += (sample - average_) / 32;
		++measured_;
	}

	// A worker's life: checks while there is work and room in flight,
	// waits while there is not, ends when the run closes.
	void work(unsigned worker)
	{
		// The workers open and close their files themselves, unless the
		// items carry descriptors that the calling thread opened.
		if (private_files_)
			private_open_file_table();
		std::unique_lock<std::mutex> hold(lock_);
		for (;;) {
			if (taken_ < tail_ && busy_ < in_flight()) {
				claim_and_check(hold, worker);
				continue;
			}
			if (closing_)
				return;
			++idle_;
			work_ready_.wait(hold);
			--idle_;
		}
	}

	// Starts workers until `count` run. They start when checks turn out to
	// wait on the storage, not before: idle threads cost memory, and their
	// stacks a round of processor interrupts each when they end.
	void spawn(unsigned count)
	{
		while (!spawn_failed_ && workers_.size() < count) {
			try {
				workers_.emplace_back(&OrderedPool::work, this,
						      static_cast<unsigned>(workers_.size() + 1));
			} catch (const std::system_error &) {
				// Fewer threads than asked for still give the same output.
				spawn_failed_ = true;
			} catch (const std::bad_alloc &) {
				// No memory for the thread's own state: as above.
				spawn_failed_ = true;
			}
		}
	}

	// Closes the run and joins the workers; lock_ is not held.
	void stop()
	{
		{
			std::lock_guard<std::mutex> hold(lock_);
			closing_ = true;
		}
		work_ready_.notify_all();
		for (auto &t : workers_)
			t.join();
	}

	// Fills the window from the source. The free slots from filled_ on are
	// the calling thread's own until tail_ moves past them. When checks wait
	// on the storage each item is published at once, so that a slow source
	// does not hold them up; else in batches. `hold` is unlocked before and
	// after.
	void fill(std::unique_lock<std::mutex> &hold)
	{
		while (!exhausted_ && filled_ - head_ < window_) {
			Slot &slot = ring_[filled_ % window_];
			if (!next_(slot.item)) {
				exhausted_ = true;
				return;
			}
			slot.finished = false;
			slot.failure = nullptr;
			++filled_;
			if (filled_ - tail_ >= (slow_ ? 1u : 32u)) {
				hold.lock();
				publish();
				hold.unlock();
			}
		}
	}

	// Publishes the filled items and wakes as many workers as may take them.
	// Under lock_.
	void publish()
	{
		slow_ = average_ >= slow_check;
		const bool more = filled_ > tail_;
		tail_ = filled_;
		const unsigned wanted = in_flight();
		if (more && idle_ > 0 && busy_ < wanted) {
			if (wanted - busy_ > 1 && tail_ - taken_ > 1)
				work_ready_.notify_all();
			else
				work_ready_.notify_one();
		}
	}

	// With nothing finished at the head: helps with quick checks rather
	// than wait for them; slow ones have workers enough, and the calling
	// thread the report and the source to keep going. `hold` is locked
	// before and after.
	void help_or_wait(std::unique_lock<std::mutex> &hold)
	{
		if (taken_ < tail_ && !slow_ && busy_ < in_flight()) {
			claim_and_check(hold, 0);
			return;
		}
		main_waiting_ = true;
		head_finished_.wait(hold);
		main_waiting_ = false;
	}

	// Hands on the finished items [head_, ready), each leaving the window as
	// it goes, so that an exception from done_ stops it at its own item. A
	// failed check's exception is rethrown in its place.
	void hand_on(std::uint64_t ready)
	{
		for (std::uint64_t at = head_; at < ready; ++at) {
			Slot &slot = ring_[at % window_];
			if (slot.failure)
				std::rethrow_exception(slot.failure);
			done_(slot.item, slot.result);
			head_ = at + 1;
		}
	}

	// The calling thread's loop: fill, publish, hand on, until every item
	// the source gave is handed on.
	void hand_on_all()
	{
		std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
		for (;;) {
			fill(hold);
			if (slow_)
				spawn(jobs_);
			hold.lock();
			publish();
			if (head_ == tail_)
				return;
			std::uint64_t ready = head_;
			while (ready < tail_ && ring_[ready % window_].finished)
				++ready;
			if (ready == head_) {
				help_or_wait(hold);
				hold.unlock();
				continue;
			}
			hold.unlock();
			hand_on(ready);
			if (after_burst_)
				after_burst_();
		}
	}

	const unsigned jobs_;
	const unsigned quick_jobs_;
	const std::uint64_t window_;
	Next &next_;
	Check &check_;
	Done &done_;
	const std::function<void()> &after_burst_;
	std::vector<Slot> ring_;
	const bool private_files_;

	std::mutex lock_;
	std::condition_variable work_ready_, head_finished_;
	std::uint64_t head_ = 0, tail_ = 0, taken_ = 0;
	unsigned idle_ = 0, busy_ = 0;
	// A running mean of the time one check takes, over measured_ claims.
	std::chrono::nanoseconds average_{0};
	unsigned long long measured_ = 0;
	bool main_waiting_ = false, closing_ = false;

	std::uint64_t filled_ = 0;
	bool exhausted_ = false;
	// Whether checks wait on the storage, as last seen under lock_.
	bool slow_ = false;
	std::vector<std::thread> workers_;
	bool spawn_failed_ = false;
};

// Calls `next(item)` until it returns false, `check(item, worker)` on each
// item it filled, and `done(item, result)` on each item in the order `next`
// filled them. With one job everything runs on the calling thread, one item
// after the other. With more, `check` runs on worker threads, and on the
// calling thread while checks are quick, with `next` and `done` on the
// calling thread alone: `quick_jobs` checks at a time (2 to `jobs`) while
// checks are quick, `jobs` once they wait on the storage. `worker` names the thread, from 0 for the
// calling one to `jobs`, for its scratch. At most 4 * jobs items are in
// flight. When no worker thread can start, the calling thread does it all.
// `after_burst`, when given, is called on the calling thread after each run
// of items handed on together, before it reads the source on or waits (for
// a status line that goes back below them). An exception from any of them
// stops the run: the items before it are done, the workers are joined, and
// it is rethrown. With `private_files` each worker takes a table of open
// files of its own (platform/process.h), which is quicker; items that carry
// descriptors opened on the calling thread, such as the folders of a walk,
// need the table shared.
// Example: with next yielding 1, 2, 3 and check squaring, done sees (1, 1),
// (2, 4), (3, 9) in that order for any number of jobs.
template <class Item, class Result, class Next, class Check, class Done>
void run_in_order(unsigned jobs, Next &&next, Check &&check, Done &&done, bool private_files = true,
		  const std::function<void()> &after_burst = {}, unsigned quick_jobs = 2)
{
	using Pool = OrderedPool<Item, Result, std::remove_reference_t<Next>, std::remove_reference_t<Check>,
				 std::remove_reference_t<Done>>;
	if (jobs <= 1) {
		Pool::run_alone(next, check, done, after_burst);
		return;
	}
	Pool(jobs, next, check, done, private_files, after_burst, quick_jobs).run();
}

#endif
