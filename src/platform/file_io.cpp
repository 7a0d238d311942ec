// Opening, reading and closing files through descriptors, the same way on
// Linux and Windows.
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

int open_for_reading(const char *name, bool nonblocking)
{
#ifdef _WIN32
	(void)nonblocking;
	// Binary mode: a text stream would stop at the byte 0x1A that every
	// compound file holds at offset 6.
	return _open(name, _O_RDONLY | _O_BINARY);
#else
	return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (nonblocking ? O_NONBLOCK : 0));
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

long long read_at(int fd, std::uint64_t offset, unsigned char *buf, std::size_t n)
{
#ifdef _WIN32
	// The descriptor is one check's own, so seeking then reading is safe.
	if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0)
		return -1;
	bool failed;
	const std::size_t got = read_full(fd, buf, n, &failed);
	return failed ? -1 : static_cast<long long>(got);
#else
	std::size_t got = 0;
	while (got < n) {
		const ssize_t r = pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
		if (r == 0)
			break;
		if (r < 0) {
			if (errno == EINTR)
				continue;
			return -1;
		}
		got += static_cast<std::size_t>(r);
	}
	return static_cast<long long>(got);
#endif
}

bool seek_to(int fd, std::uint64_t offset)
{
#ifdef _WIN32
	return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
#else
	return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

long long size_of_open_file(int fd)
{
#ifdef _WIN32
	return _lseeki64(fd, 0, SEEK_END);
#else
	return lseek(fd, 0, SEEK_END);
#endif
}

bool stat_open_file(int fd, FileStat *st)
{
#ifdef _WIN32
	struct _stat64 s;
	if (_fstat64(fd, &s) != 0)
		return false;
	st->regular = (s.st_mode & _S_IFMT) == _S_IFREG;
#else
	struct stat s;
	if (fstat(fd, &s) != 0)
		return false;
	st->regular = S_ISREG(s.st_mode);
#endif
	st->size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
	return true;
}
