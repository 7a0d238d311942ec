// The batch run: every name in the list checked, one report line each, and
// the summary of the encrypted ones.
#include "batch.h"

#include "check/file_check.h"
#include "check/marker_scan.h"
#include "check/name_clean.h"

#include <cstdint>
#include <new>
#include <string>

namespace {

// The line reader stores at most 1022 bytes of the list and a zero byte.
constexpr int line_size = 1023;
constexpr std::size_t name_size = 1024;
constexpr std::size_t block_size = 1 << 16;

void print_checking(const char *name, std::size_t n, std::FILE *out);
void print_verdict(long long verdict, std::FILE *out);

} // namespace

int run_batch(std::FILE *list, std::FILE *out)
{
	static const char summary_ext[] = "xlsx";
	static char name[name_size];
	static std::int32_t head_sample[head_entries];
	static unsigned char block[block_size];
	// Each name followed by a newline, in the order its file was found.
	std::string encrypted_names;
	int status = 0;

	try {
		while (std::fgets(name, line_size, list) != nullptr) {
			const std::size_t n = clean_name(name);
			if (n == 0)
				continue;
			print_checking(name, n, out);
			const long long verdict =
			    check_file(name, head_sample, block, block_size);
			print_verdict(verdict, out);
			if (verdict > 0)
				encrypted_names.append(name, n).push_back('\n');
		}
	} catch (const std::bad_alloc &) {
		// A summary without every name would pass for a complete one.
		std::fflush(out);
		return 1;
	}
	if (std::ferror(list))
		status = 1;

	std::fprintf(out, "Summary: list of encripted %s files --------\n", summary_ext);
	std::fwrite(encrypted_names.data(), 1, encrypted_names.size(), out);
	std::fputs("------------------------------------------------\n", out);
	if (std::fflush(out) != 0 || std::ferror(out))
		status = 1;
	return status;
}

void print_help(std::FILE *out)
{
	std::fputs("You need to generate the file\n"
		   "tmp-list.txt\n"
		   "by\n dir *.xlsx /b >tmp-list.txt\n\n",
		   out);
}

namespace {

// Writes "Checking NAME ... ", the name's bytes in hexadecimal and two spaces.
void print_checking(const char *name, std::size_t n, std::FILE *out)
{
	static const char digits[] = "0123456789abcdef";
	char hex[2 * name_size];

	// Cleaned names hold no byte below 0x20, so each gives two digits.
	for (std::size_t k = 0; k < n; ++k) {
		const auto c = static_cast<unsigned char>(name[k]);
		hex[2 * k] = digits[c >> 4];
		hex[2 * k + 1] = digits[c & 0xF];
	}
	std::fputs("Checking ", out);
	std::fwrite(name, 1, n, out);
	std::fputs(" ... ", out);
	std::fwrite(hex, 1, 2 * n, out);
	std::fputs("  ", out);
}

// Ends the report line of one file with its verdict.
void print_verdict(long long verdict, std::FILE *out)
{
	if (verdict > 0)
		std::fprintf(out, "encrypted, pos=%llx\n", verdict);
	else if (verdict == 0)
		std::fputs("regular\n", out);
	else if (verdict == open_failed)
		std::fputs("open error\n", out);
	else
		std::fputs("read error\n", out);
}

} // namespace
