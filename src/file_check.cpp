// Reading of one listed file: its head sample, the rest of a compound file,
// and the verdict that the report line gives.
#include "file_check.h"

#include "marker_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Opens `name` for reading and returns its descriptor, or -1.
int open_for_reading(const char *name)
{
#ifdef _WIN32
	// Binary mode: a text stream would stop at the byte 0x1A that every
	// compound file holds at offset 6.
	return _open(name, _O_RDONLY | _O_BINARY);
#else
	return open(name, O_RDONLY);
#endif
}

void close_file(int fd)
{
#ifdef _WIN32
	_close(fd);
#else
	close(fd);
#endif
}

// Reads into `buf` until `n` bytes are in, end of file or a failed read, and
// returns how many came; `*failed` tells whether a read failed.
std::size_t read_full(int fd, unsigned char *buf, std::size_t n, bool *failed)
{
	std::size_t got = 0;

	*failed = false;
	while (got < n) {
#ifdef _WIN32
		const int r = _read(fd, buf + got, static_cast<unsigned>(n - got));
#else
		const ssize_t r = read(fd, buf + got, n - got);
#endif
		if (r == 0)
			break;
		if (r < 0) {
			if (errno == EINTR)
				continue;
			*failed = true;
			break;
		}
		got += static_cast<std::size_t>(r);
	}
	return got;
}

// Stores the `n` bytes at `bytes` as entries 0 to n - 1 of `head_sample`.
ENCCHECK_VECTOR_CLONES
void widen(const unsigned char *bytes, std::size_t n, std::int32_t *head_sample)
{
	for (std::size_t k = 0; k < n; ++k)
		head_sample[k] = bytes[k];
}

} // namespace

int fill_head_sample(int fd, std::int32_t *head_sample)
{
	unsigned char bytes[head_bytes];
	bool failed;
	const std::size_t n = read_full(fd, bytes, head_bytes, &failed);

	widen(bytes, n, head_sample);
	std::fill(head_sample + n, head_sample + head_entries, 0);
	if (n < head_bytes)
		head_sample[n] = -1;
	return failed ? -1 : 0;
}

long long search_rest(int fd, const std::int32_t *head_sample,
		      unsigned char *block, std::size_t size)
{
	// The sample held every marker that starts before its last 12 bytes;
	// those bytes open the first block, so a marker across the edge is found.
	constexpr std::size_t carry = marker_span - 1;
	long long base = head_bytes - static_cast<long long>(carry);
	std::size_t have = carry;

	for (std::size_t k = 0; k < carry; ++k)
		block[k] = static_cast<unsigned char>(head_sample[head_bytes - carry + k]);
	for (;;) {
		bool failed;
		const std::size_t want = size - have;
		const std::size_t got = read_full(fd, block + have, want, &failed);
		have += got;
		const long long at = find_marker(block, have);
		if (at >= 0)
			return base + at;
		if (failed)
			return read_failed;
		if (got < want)
			return 0;
		std::memmove(block, block + have - carry, carry);
		base += static_cast<long long>(have - carry);
		have = carry;
	}
}

long long check_file(const char *name, std::int32_t *head_sample,
		     unsigned char *block, std::size_t size)
{
	const int fd = open_for_reading(name);
	if (fd < 0)
		return open_failed;

	const int failed = fill_head_sample(fd, head_sample);
	long long verdict = encrypted(head_sample);
	if (verdict == 0 && failed != 0)
		verdict = read_failed;
	else if (verdict == 0 && head_sample[head_bytes - 1] >= 0 &&
		 is_compound_file(head_sample))
		verdict = search_rest(fd, head_sample, block, size);
	close_file(fd);
	return verdict;
}
