// What a process may hold at once and how its threads share it, on Windows:
// no table of open files per thread and no limit below the program's own.
#include "platform/process.h"
#include "platform/win32.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <thread>

void private_open_file_table() {}

unsigned long long open_file_limit()
{
	return std::numeric_limits<unsigned long long>::max();
}

unsigned usable_cores()
{
	DWORD_PTR process = 0, system = 0;
	if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0)
		return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
	return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned long long thread_processor_ns()
{
	FILETIME created, exited, kernel, user;
	if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) == 0)
		return 0;
	const auto ticks = [](const FILETIME &t) {
		return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
	};
	// In units of 100 ns.
	return (ticks(kernel) + ticks(user)) * 100;
}

unsigned long long thread_waits()
{
	return std::numeric_limits<unsigned long long>::max();
}

int open_file_refused()
{
	// Windows sets no limit below the program's own (open_file_limit).
	return 0;
}
