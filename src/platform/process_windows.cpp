// What a process may hold at once and how its threads share it, on Windows:
// no table of open files per thread and no limit below the program's own.
#include "platform/process.h"

#include <limits>

void private_open_file_table() {}

unsigned long long open_file_limit()
{
	return std::numeric_limits<unsigned long long>::max();
}

int open_file_refused()
{
	// Windows sets no limit below the program's own (open_file_limit).
	return 0;
}
