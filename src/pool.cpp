// Checks in flight together: the limit on their number and the files they
// leave to spare.
#include "pool.h"

#include "platform/process.h"

#include <algorithm>
#include <string_view>

unsigned jobs_within_limits(unsigned long long requested, unsigned files_per_job, unsigned long long extra)
{
	unsigned long long jobs = std::clamp<unsigned long long>(requested, 1, max_jobs);
	// Room for the standard streams, the list and a few more besides.
	const unsigned long long reserved = 16 + extra;
	const unsigned long long files = open_file_limit();
	const unsigned long long per = std::max(files_per_job, 1u);
	jobs = std::min(jobs, files > reserved + per ? (files - reserved) / per : 1);
	return static_cast<unsigned>(jobs);
}

std::size_t spare_files(unsigned jobs, unsigned files_per_job, unsigned long long extra)
{
	const unsigned long long held = 16 + extra + static_cast<unsigned long long>(jobs) * files_per_job;
	const unsigned long long files = open_file_limit();
	const unsigned long long most = 1ull << 20;
	return static_cast<std::size_t>(files > held ? std::min(files - held, most) : 0);
}

std::optional<unsigned> parse_jobs(std::string_view text)
{
	if (text.empty() || text.size() > 3)
		return std::nullopt;
	unsigned n = 0;
	for (const char c : text) {
		if (c < '0' || c > '9')
			return std::nullopt;
		n = n * 10 + static_cast<unsigned>(c - '0');
	}
	if (n < 1 || n > max_jobs)
		return std::nullopt;
	return n;
}
