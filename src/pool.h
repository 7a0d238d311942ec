// Checks in flight together: a bounded pool of worker threads that checks the
// items of a source while the calling thread hands the results on in the
// source's order.
#ifndef ENCCHECK_POOL_H
#define ENCCHECK_POOL_H

#include "check_costs.h"
#include "platform/process.h"

#include <algorithm>
#include <array>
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
#include <memory>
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

// Returns how many more files the process may open than a pool of `jobs`
// jobs of `files_per_job` files each and `extra` besides hold, as
// jobs_within_limits counts them; at most 1 << 20.
// Example: spare_files(64, 8, 16) gives 464 where 1024 files may be open.
std::size_t spare_files(unsigned jobs, unsigned files_per_job, unsigned long long extra);

// Returns the number of jobs that `text` spells: a whole number from 1 to
// max_jobs in decimal digits and nothing else; else nothing.
// Example: parse_jobs("8") gives 8; "0", "-1", "abc", "" and "300" give nothing.
std::optional<unsigned> parse_jobs(std::string_view text);

// How run_in_order runs, beside the items and what is done with them.
template <class Item>
struct PoolOptions {
	// Checks in flight at most, the calling thread's among them; with 1
	// everything runs on the calling thread, one item after the other.
	unsigned jobs = 1;
	// Whether each worker takes a table of open files of its own
	// (platform/process.h), which is quicker; items that carry descriptors
	// opened on the calling thread, such as the folders of a walk, need the
	// table shared.
	bool private_files = true;
	// When given, called on the calling thread after each run of items
	// handed on together, before it reads the source on or waits (for a
	// status line that goes back below them).
	std::function<void()> after_burst{};
	// Checks in flight while checks are quick, 2 to jobs: a calling thread
	// busy with its source's hand-offs keeps more workers fed.
	unsigned quick_jobs = 2;
	// The cores that checks which compute share; 0 for those the process
	// may run on (platform/process.h: usable_cores).
	unsigned cores = 0;
	// What an item holds open while it is in the window (a walk's folder),
	// the same for neighbours that share it; null for nothing. Past 4 * jobs
	// items, the window grows only while the runs of neighbours holding one
	// thing number fewer than 4 * jobs + spare_holds.
	std::function<const void *(const Item &)> holds{};
	std::size_t spare_holds = 0;
};

// Items in the window at most, whatever the jobs: enough for 16 cores busy
// with checks that compute on one file in 500 and the others waiting behind
// them in order. A slot holds an item and its result (about half a KiB for
// the scanner's, with the path), so a few MiB at most; the window grows to
// it only while checks compute and cores would otherwise sit idle.
constexpr std::size_t max_window = 8192;

// The pool behind run_in_order, for one run over one source.
//
// Steps: the calling thread fills the window from the source (fill) and
// publishes what it filled (publish); a thread claims a share of the
// published items (claim), checks them without the lock and marks them
// finished (check_claimed); the calling thread hands the finished items on
// from the head in order (hand_on), helping with quick checks, widening the
// window while cores wait for work behind an unfinished head (widen), or
// waiting for the head while there are none to hand on (help_or_wait).
// How many checks are in flight, and when claims batch or are measured, is
// ChecksInFlight's to decide (check_costs.h); the pool tells it what each
// claim cost and which check at the head ran long.
//
// Shared state and its locking rule. The items are numbered in source
// order; item i lives in *ring_[i % ring_.size()], and
//     head_ <= taken_ <= tail_ <= filled_ <= head_ + ring_.size().
// - [head_, taken_) are claimed, [taken_, tail_) published and waiting for a
//   thread, [tail_, filled_) filled but not yet published.
// - filled_, exhausted_, slow_, runs_, last_held_, workers_ and
//   spawn_failed_ are the calling thread's alone.
// - ring_ (the vector of slot pointers, not the slots) is changed by the
//   calling thread alone and only under lock_; the workers read it only
//   under lock_, the calling thread at any time.
// - tail_ is written by the calling thread under lock_; the workers read it
//   under lock_, the calling thread at any time.
// - head_ is written by the calling thread alone, without lock_, as it hands
//   items on. The workers read it, under lock_, only while main_waiting_ is
//   set: the calling thread sets that under lock_ just before it waits on
//   head_finished_ and clears it under lock_ after, so it does not write
//   head_ then. While it waits, may_widen_ says whether the window could
//   widen, and a worker out of work wakes it then.
// - taken_, idle_, busy_, flight_ (how many checks in flight, which is
//   ChecksInFlight's to decide: check_costs.h), main_waiting_, may_widen_,
//   closing_ and each slot's `finished` and `claimed_at` are read and
//   written under lock_.
// - A slot's item, result, failure and starts_run belong to the calling
//   thread from filled_ to tail_; item, result and failure to the thread
//   that claimed it from taken_ until it marks it finished under lock_; and
//   to the calling thread again once it has seen `finished` under lock_,
//   until it hands the item on.
// Threads wait only when they have nothing to do and are woken only when
// someone waits, so that handing items over costs a few uncontended locks
// per batch; they start only as the checks need them.
template <class Item, class Result, class Next, class Check, class Done>
class OrderedPool {
public:
	OrderedPool(Next &next, Check &check, Done &done, const PoolOptions<Item> &options)
	    : base_window_(4 * static_cast<std::uint64_t>(options.jobs)),
	      most_window_(std::max<std::uint64_t>(base_window_, max_window)),
	      hold_budget_(base_window_ + options.spare_holds), next_(next), check_(check), done_(done),
	      options_(options),
	      flight_(options.jobs, options.quick_jobs, options.cores > 0 ? options.cores : usable_cores())
	{
		ring_.reserve(base_window_);
		for (std::uint64_t k = 0; k < base_window_; ++k)
			ring_.push_back(std::make_unique<Slot>());
	}

	// Runs the source through as run_in_order says, with at least two jobs.
	void run()
	{
		spawn(flight_.quick() - 1);
		if (workers_.empty()) {
			// No thread can start: the calling thread does it all.
			run_alone(next_, check_, done_, options_.after_burst);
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
		// When a thread claimed it.
		std::chrono::steady_clock::time_point claimed_at{};
		// Whether the item holds something its predecessor does not.
		bool starts_run = false;
	};

	// The most items one claim takes.
	static constexpr std::uint64_t max_claim = 16;
	// The most the calling thread claims: it looks again between claims
	// whether a check at the head has run long (head_running_long).
	static constexpr std::uint64_t main_claim = 4;

	// While checks are quick, how long the calling thread waits for the
	// head before it takes the check there for a slow one.
	static constexpr std::chrono::nanoseconds stall_mark = std::chrono::milliseconds(1);
	// How long the check at the head may have run for the calling thread to
	// still help with quick checks.
	static constexpr std::chrono::nanoseconds help_mark = 8 * slow_check;

	// The slot of item `at`. Under lock_ on a worker.
	Slot &slot(std::uint64_t at) { return *ring_[at % ring_.size()]; }

	// Checks in flight at most, on the workers and the calling thread, as
	// ChecksInFlight::most says. Under lock_.
	unsigned in_flight() const { return flight_.most(); }

	// Whether the check of the item at the head has run for a while: the
	// calling thread then leaves the checks to the workers, since a slow
	// check of its own would hold up the source, the window and the
	// workers' start until it ends. Under lock_.
	bool head_running_long() const
	{
		if (head_ >= taken_)
			return false;
		const Slot &s = *ring_[head_ % ring_.size()];
		return std::chrono::steady_clock::now() - s.claimed_at >= help_mark;
	}

	// Claims a share of the waiting items, so that each thread takes a few
	// at a time when many wait and one at a time when few do; returns the
	// first. Under lock_, with taken_ < tail_.
	std::uint64_t claim(unsigned worker)
	{
		std::uint64_t n = 1;
		if (flight_.batches()) {
			const std::uint64_t share = (tail_ - taken_) / 4;
			n = std::clamp<std::uint64_t>(share, 1, worker == 0 ? main_claim : max_claim);
		}
		const std::uint64_t from = taken_;
		taken_ += n;
		const auto now = std::chrono::steady_clock::now();
		for (std::uint64_t at = from; at < taken_; ++at)
			slot(at).claimed_at = now;
		return from;
	}

	// Claims a share, checks it as thread `worker` and marks it finished;
	// `hold` is locked before and after.
	void claim_and_check(std::unique_lock<std::mutex> &hold, unsigned worker)
	{
		const std::uint64_t from = claim(worker);
		++busy_;
		check_claimed(hold, from, taken_, worker);
		--busy_;
	}

	// Checks the claimed items [from, to), then marks them finished and
	// wakes whoever waits for them; `hold` is locked before and after.
	void check_claimed(std::unique_lock<std::mutex> &hold, std::uint64_t from, std::uint64_t to,
			   unsigned worker)
	{
		// The slots themselves stay put while the ring widens.
		std::array<Slot *, max_claim> claimed{};
		const std::size_t n = static_cast<std::size_t>(to - from);
		for (std::size_t k = 0; k < n; ++k)
			claimed[k] = &slot(from + k);
		const bool measure = flight_.measure_claim();
		hold.unlock();
		const auto start = std::chrono::steady_clock::now();
		const unsigned long long cpu_start = measure ? thread_processor_ns() : 0;
		const unsigned long long waits_start = measure ? thread_waits() : 0;
		for (std::size_t k = 0; k < n; ++k) {
			try {
				claimed[k]->result = check_(claimed[k]->item, worker);
			} catch (...) {
				claimed[k]->failure = std::current_exception();
			}
		}
		const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
		    std::chrono::steady_clock::now() - start);
		const unsigned long long cpu =
		    measure ? thread_processor_ns() - cpu_start : static_cast<unsigned long long>(wall.count());
		const unsigned long long waits = measure ? thread_waits() : 0;
		const bool waited = measure && (waits != waits_start || waits == ~0ull);
		hold.lock();
		const unsigned was = in_flight();
		flight_.learn(from, to, wall, cpu, waited);
		for (std::size_t k = 0; k < n; ++k)
			claimed[k]->finished = true;
		if (main_waiting_ && from <= head_ && head_ < to)
			head_finished_.notify_one();
		if (in_flight() > was && idle_ > 0 && taken_ < tail_)
			work_ready_.notify_all();
	}

	// A worker's life: checks while there is work and room in flight,
	// waits while there is not, ends when the run closes.
	void work(unsigned worker)
	{
		// The workers open and close their files themselves, unless the
		// items carry descriptors that the calling thread opened.
		if (options_.private_files)
			private_open_file_table();
		std::unique_lock<std::mutex> hold(lock_);
		for (;;) {
			if (taken_ < tail_ && busy_ < in_flight()) {
				claim_and_check(hold, worker);
				continue;
			}
			if (closing_)
				return;
			// Out of work behind an unfinished head: the calling thread
			// may widen the window rather than wait for the head.
			if (main_waiting_ && may_widen_)
				head_finished_.notify_one();
			++idle_;
			work_ready_.wait(hold);
			--idle_;
		}
	}

	// Starts workers until `count` run. They start when checks turn out to
	// be slow, and as many as in_flight says, not before: idle threads cost
	// memory, and their stacks a round of processor interrupts each when
	// they end.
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

	// Whether the window has room for one more item: within its size, and
	// past the first 4 * jobs_ items within the budget of things held.
	bool room() const
	{
		const std::uint64_t in_window = filled_ - head_;
		return in_window < ring_.size() && (in_window < base_window_ || runs_ < hold_budget_);
	}

	// Fills the window from the source. The free slots from filled_ on are
	// the calling thread's own until tail_ moves past them. When checks are
	// slow each item is published at once, so that a slow source does not
	// hold them up; else in batches. `hold` is unlocked before and after.
	void fill(std::unique_lock<std::mutex> &hold)
	{
		while (!exhausted_ && room()) {
			Slot &s = *ring_[filled_ % ring_.size()];
			if (!next_(s.item)) {
				exhausted_ = true;
				return;
			}
			s.finished = false;
			s.failure = nullptr;
			s.starts_run = false;
			if (options_.holds) {
				const void *held = options_.holds(s.item);
				s.starts_run = held != nullptr && held != last_held_;
				last_held_ = held;
				runs_ += s.starts_run ? 1 : 0;
			}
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
		slow_ = flight_.slow();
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

	// With nothing finished at the head, a full window and every waiting
	// item taken: whether cores sit idle for want of items, behind a slow
	// check at the head, and the window may widen. Under lock_.
	bool starved() const
	{
		return slow_ && !exhausted_ && filled_ - head_ == ring_.size() && ring_.size() < most_window_ &&
		       taken_ == tail_ && busy_ < in_flight() && runs_ < hold_budget_;
	}

	// Doubles the window, up to most_window_, keeping each item in flight
	// in its slot: the slots move, not the items. Under lock_.
	void widen()
	{
		const std::size_t size = ring_.size();
		const std::size_t wider = static_cast<std::size_t>(std::min<std::uint64_t>(2 * size, most_window_));
		std::vector<std::unique_ptr<Slot>> ring(wider);
		for (std::uint64_t at = head_; at < head_ + size; ++at) {
			std::unique_ptr<Slot> &old = ring_[at % size];
			if (at < filled_)
				ring[at % wider] = std::move(old);
		}
		for (auto &s : ring)
			if (!s)
				s = std::make_unique<Slot>();
		ring_.swap(ring);
	}

	// With nothing finished at the head: helps with quick checks rather
	// than wait for them; slow ones have workers enough, and the calling
	// thread the report and the source to keep going. `hold` is locked
	// before and after.
	void help_or_wait(std::unique_lock<std::mutex> &hold)
	{
		if (taken_ < tail_ && !slow_ && busy_ < in_flight() && !head_running_long()) {
			claim_and_check(hold, 0);
			return;
		}
		may_widen_ = slow_ && !exhausted_ && filled_ - head_ == ring_.size() &&
			     ring_.size() < most_window_ && runs_ < hold_budget_;
		main_waiting_ = true;
		if (slow_ || flight_.stalled()) {
			head_finished_.wait(hold);
		} else if (head_finished_.wait_for(hold, stall_mark) == std::cv_status::timeout &&
			   !slot(head_).finished) {
			// While checks are quick, one that runs this long is slow (a
			// key derivation, a share's round trips): waiting for its
			// measure would keep the other cores idle all that time.
			flight_.stall(head_);
			// Workers for it at once, and the window wider, rather than
			// after the wait for it.
			slow_ = true;
			if (idle_ > 0 && taken_ < tail_)
				work_ready_.notify_all();
		}
		main_waiting_ = false;
	}

	// Hands on the finished items [head_, ready), each leaving the window as
	// it goes, so that an exception from done_ stops it at its own item. A
	// failed check's exception is rethrown in its place.
	void hand_on(std::uint64_t ready)
	{
		for (std::uint64_t at = head_; at < ready; ++at) {
			Slot &s = *ring_[at % ring_.size()];
			if (s.failure)
				std::rethrow_exception(s.failure);
			done_(s.item, s.result);
			runs_ -= s.starts_run ? 1 : 0;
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
			hold.lock();
			if (slow_)
				spawn_wanted(hold);
			publish();
			if (head_ == tail_)
				return;
			std::uint64_t ready = head_;
			while (ready < tail_ && slot(ready).finished)
				++ready;
			if (ready == head_) {
				if (starved())
					widen();
				else
					help_or_wait(hold);
				hold.unlock();
				continue;
			}
			hold.unlock();
			hand_on(ready);
			if (options_.after_burst)
				options_.after_burst();
		}
	}

	// Starts the workers that in_flight wants, without lock_ held while
	// they start; `hold` is locked before and after.
	void spawn_wanted(std::unique_lock<std::mutex> &hold)
	{
		const unsigned wanted = in_flight();
		if (workers_.size() >= wanted || spawn_failed_)
			return;
		hold.unlock();
		spawn(wanted);
		hold.lock();
	}

	const std::uint64_t base_window_, most_window_, hold_budget_;
	Next &next_;
	Check &check_;
	Done &done_;
	const PoolOptions<Item> &options_;
	std::vector<std::unique_ptr<Slot>> ring_;

	std::mutex lock_;
	std::condition_variable work_ready_, head_finished_;
	std::uint64_t head_ = 0, tail_ = 0, taken_ = 0;
	unsigned idle_ = 0, busy_ = 0;
	// How many checks in flight, from what they have cost so far.
	ChecksInFlight flight_;
	bool main_waiting_ = false, may_widen_ = false, closing_ = false;

	std::uint64_t filled_ = 0;
	bool exhausted_ = false;
	// Whether checks are slow, as last seen under lock_.
	bool slow_ = false;
	// Runs of neighbours in the window that hold one thing, and what the
	// last item filled holds.
	std::uint64_t runs_ = 0;
	const void *last_held_ = nullptr;
	std::vector<std::thread> workers_;
	bool spawn_failed_ = false;
};

// Calls `next(item)` until it returns false, `check(item, worker)` on each
// item it filled, and `done(item, result)` on each item in the order `next`
// filled them. With options.jobs of 1 everything runs on the calling thread,
// one item after the other. With more, `check` runs on worker threads, and
// on the calling thread while checks are quick, with `next` and `done` on
// the calling thread alone: options.quick_jobs checks at a time while checks
// are quick; once they are slow, as many as keep the cores busy computing
// while others wait on the storage, up to options.jobs. `worker` names the
// thread, from 0 for the calling one to jobs, for its scratch. At least
// 4 * jobs items are in flight, and while checks compute with cores idle
// behind an unfinished head, up to max_window (or 4 * jobs if more), within
// options.holds. When no worker thread can start, the calling thread does it
// all. An exception from any of them stops the run: the items before it are
// done, the workers are joined, and it is rethrown.
// Example: with next yielding 1, 2, 3 and check squaring, done sees (1, 1),
// (2, 4), (3, 9) in that order for any number of jobs.
template <class Item, class Result, class Next, class Check, class Done>
void run_in_order(Next &&next, Check &&check, Done &&done, const PoolOptions<Item> &options)
{
	using Pool = OrderedPool<Item, Result, std::remove_reference_t<Next>, std::remove_reference_t<Check>,
				 std::remove_reference_t<Done>>;
	if (options.jobs <= 1) {
		Pool::run_alone(next, check, done, options.after_burst);
		return;
	}
	Pool(next, check, done, options).run();
}

#endif
