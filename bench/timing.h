// The clock of the bench's own timing programs.
#ifndef ENCCHECK_BENCH_TIMING_H
#define ENCCHECK_BENCH_TIMING_H

#include <chrono>

// Returns the seconds that calling `f` once took, by the steady clock.
template <typename F> double seconds_of(F f)
{
	const auto start = std::chrono::steady_clock::now();
	f();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#endif
