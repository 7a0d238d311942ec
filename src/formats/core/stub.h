// The first bytes of a self-extracting program, which the archive formats
// search for an archive after the program's stub: read once, the same for
// every format that searches them.
#ifndef ENCCHECK_STUB_H
#define ENCCHECK_STUB_H

#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// How far into a file an archive may start after a self-extracting stub, as
// the archivers' own tools search for it; and how many bytes past that are
// read, for the archive's first header.
constexpr std::uint64_t stub_search = 1 << 20;
constexpr std::uint64_t stub_margin = 4 << 10;

// Returns whether the `n` bytes at `head` start as a program does: a
// Windows program's "MZ", an ELF file's "\x7f" "ELF".
// Example: the head of `rar a -sfx` output gives true; a PDF's false.
inline bool is_program_head(const unsigned char *head, std::size_t n)
{
	return (n >= 2 && head[0] == 'M' && head[1] == 'Z') || (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0);
}

// Returns into `*window` the first stub_search + stub_margin bytes of the
// file in `src` (fewer for a shorter file), whose first `n` bytes are at
// `head`, those past the head in one read; false, with `*fail` set, when the
// read is refused, and false with `*fail` ok for a file that starts as no
// program, which no search reads.
inline bool read_stub_window(ByteSource &src, const unsigned char *head, std::size_t n,
			     std::vector<unsigned char> *window, Status *fail)
{
	const std::uint64_t size = src.size();
	n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size));
	if (!is_program_head(head, n))
		return false;
	const auto len = static_cast<std::size_t>(std::min(size, stub_search + stub_margin));
	window->assign(head, head + std::min(n, len));
	if (len > window->size()) {
		const std::size_t have = window->size();
		window->resize(len);
		const long long got = src.read(have, window->data() + have, len - have);
		if (got < 0) {
			*fail = Status::refused(read_error(got));
			return false;
		}
		window->resize(have + static_cast<std::size_t>(got));
	}
	return true;
}

#endif
