// enccheck: reads the workbook names in tmp-list.txt, checks each named file
// for the encryption marker and prints one line per file and a summary of the
// encrypted ones.
#include "file_check.h"
#include "marker_scan.h"
#include "name_clean.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace {

void print_checking(const char *name, std::size_t n);
void print_verdict(long long verdict);

// Size handed to the line reader: 1022 bytes of the list and a zero byte.
constexpr int line_size = 1023;

char name[1024];
std::int32_t head_sample[head_entries];
unsigned char block[1 << 16];

} // namespace

int main()
{
	const char summary_ext[] = "xlsx";
	std::FILE *list = std::fopen("tmp-list.txt", "r");

	if (list == nullptr) {
		std::puts("You need to generate the file");
		std::puts("tmp-list.txt");
		std::puts("by\n dir *.xlsx /b >tmp-list.txt\n");
		return -1;
	}

	// Each name followed by a newline, in the order its file was found.
	std::string encrypted_names;
	int status = 0;
	try {
		while (std::fgets(name, line_size, list) != nullptr) {
			const std::size_t n = clean_name(name);
			if (n == 0)
				continue;
			print_checking(name, n);
			const long long verdict =
			    check_file(name, head_sample, block, sizeof block);
			print_verdict(verdict);
			if (verdict > 0)
				encrypted_names.append(name, n).push_back('\n');
		}
	} catch (const std::bad_alloc &) {
		// A summary without every name would pass for a complete one.
		std::fflush(stdout);
		return 1;
	}
	if (std::ferror(list))
		status = 1;

	std::printf("Summary: list of encripted %s files --------\n", summary_ext);
	std::fwrite(encrypted_names.data(), 1, encrypted_names.size(), stdout);
	std::puts("------------------------------------------------");
	if (std::fflush(stdout) != 0 || std::ferror(stdout))
		status = 1;
	return status;
}

namespace {

// Prints "Checking NAME ... ", the name's bytes in hexadecimal and two spaces.
void print_checking(const char *name, std::size_t n)
{
	static const char digits[] = "0123456789abcdef";
	char hex[2 * sizeof ::name];

	// Cleaned names hold no byte below 0x20, so each gives two digits.
	for (std::size_t k = 0; k < n; ++k) {
		const auto c = static_cast<unsigned char>(name[k]);
		hex[2 * k] = digits[c >> 4];
		hex[2 * k + 1] = digits[c & 0xF];
	}
	std::fputs("Checking ", stdout);
	std::fwrite(name, 1, n, stdout);
	std::fputs(" ... ", stdout);
	std::fwrite(hex, 1, 2 * n, stdout);
	std::fputs("  ", stdout);
}

// Ends the report line of one file with its verdict.
void print_verdict(long long verdict)
{
	if (verdict > 0)
		std::printf("encrypted, pos=%llx\n", verdict);
	else if (verdict == 0)
		std::puts("regular");
	else if (verdict == open_failed)
		std::fwrite("open error\n", 1, 11, stdout);
	else
		std::fputs("read error\n", stdout);
}

} // namespace
