// What a process may hold at once and how its threads share it, on Linux and
// the other POSIX systems.
#include "platform/process.h"

#if defined(__linux__)
#include <sched.h>
#endif
#include <fcntl.h>
#include <sys/resource.h>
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

int open_file_refused()
{
	const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno == EMFILE || errno == ENFILE ? errno : 0;
	close(fd);
	return 0;
}
