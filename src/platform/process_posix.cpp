// What a process may hold at once and how its threads share it, on Linux and
// the other POSIX systems.
#include "platform/process.h"

#if defined(__linux__)
#include <sched.h>
#endif
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

void private_open_file_table()
{
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
	// Should this fail the thread shares the process's table, which only
	// costs time. ThreadSanitizer knows one table per process, and would
	// take the same number in two tables for one file.
	unshare(CLONE_FILES);
#endif
}

unsigned long long open_file_limit()
{
	rlimit files{};
	if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
		return std::numeric_limits<unsigned long long>::max();
	return files.rlim_cur;
}

unsigned usable_cores()
{
#if defined(__linux__)
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
		return static_cast<unsigned>(CPU_COUNT(&set));
#endif
	const long online = sysconf(_SC_NPROCESSORS_ONLN);
	return online > 0 ? static_cast<unsigned>(online) : 1u;
}

unsigned long long thread_processor_ns()
{
	timespec t{};
	if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
		return 0;
	return static_cast<unsigned long long>(t.tv_sec) * 1000000000ull +
	       static_cast<unsigned long long>(t.tv_nsec);
}

unsigned long long thread_waits()
{
#if defined(RUSAGE_THREAD)
	rusage usage{};
	if (getrusage(RUSAGE_THREAD, &usage) == 0)
		return static_cast<unsigned long long>(usage.ru_nvcsw);
#endif
	return std::numeric_limits<unsigned long long>::max();
}

int open_file_refused()
{
	const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno == EMFILE || errno == ENFILE ? errno : 0;
	close(fd);
	return 0;
}
