// enccheck: reads the workbook names in tmp-list.txt, checks each named file
// for the encryption marker and prints one line per file and a summary of the
// encrypted ones.
#include "batch.h"
#include "report/classic.h"

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main()
{
#ifdef _WIN32
	// Scripts read the report byte for byte: no "\r" before each "\n".
	_setmode(_fileno(stdout), _O_BINARY);
#endif
	std::FILE *list = std::fopen("tmp-list.txt", "r");
	if (list == nullptr) {
		print_help(stdout);
		return -1;
	}
	return run_batch(list, stdout, classic_jobs());
}
