// Checks in flight together: the limit on their number.
#include "pool.h"

#include <algorithm>
#ifndef _WIN32
#include <sys/resource.h>
#endif

unsigned jobs_within_limits(unsigned long long requested)
{
	unsigned long long jobs = std::clamp<unsigned long long>(requested, 1, max_jobs);
#ifndef _WIN32
	// Room for the standard streams, the list and a few more besides.
	constexpr unsigned long long reserved = 16;
	rlimit files{};
	if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
		jobs = std::min(jobs, files.rlim_cur > reserved + 1 ? files.rlim_cur - reserved : 1);
#endif
	return static_cast<unsigned>(jobs);
}
