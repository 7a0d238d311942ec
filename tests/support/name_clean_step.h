// A test oracle for the cleaning of list lines: one step of the cleaning,
// which applied as many times as a line has bytes must leave what the
// one-pass clean_name does.
#ifndef ENCCHECK_NAME_CLEAN_STEP_H
#define ENCCHECK_NAME_CLEAN_STEP_H

#include <cstring>

// One cleaning step over the zero-terminated line in `name`, in place: every
// control byte (0x00 to 0x1F) becomes a zero byte, so the name ends before the
// first of them; spaces at the end of the name are dropped; then one UTF-8
// byte-order mark (EF BB BF) at its start is removed. Spaces at the start and
// inside stay, and so do 0x7F and all bytes from 0x80 on. Never lengthens the
// string and never writes past its terminator.
// Example: "\xEF\xBB\xBFmy file.xlsx \r\n" becomes "my file.xlsx".
inline void clean_step(char *name)
{
	auto *s = reinterpret_cast<unsigned char *>(name);
	std::size_t n = std::strlen(name);

	for (std::size_t i = n; i-- > 0;)
		if (s[i] < 0x20)
			s[i] = 0;
	n = std::strlen(name);
	while (n > 0 && s[n - 1] == ' ')
		--n;
	s[n] = 0;
	// Stops at the first byte that differs, so a shorter string is safe.
	if (s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
		std::memmove(s, s + 3, n - 3 + 1);
}

#endif
