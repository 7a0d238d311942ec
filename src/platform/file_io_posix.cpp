// Opening, reading and closing files through descriptors on POSIX.
#include "platform/file_io.h"
#include "platform/long_name_posix.h"
#include "platform/open_status_posix.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Opens `name` in the folder `dir` (AT_FDCWD: the current one) with `flags`.
int open_in(int dir, const char *name, int flags)
{
#ifdef O_NOATIME
	// Reading leaves the last-access time as it was, which archiving and
	// clean-up policies act on. Linux allows that to the file's owner and
	// to CAP_FOWNER alone; for others the file opens as before.
	const int fd = openat(dir, name, flags | O_NOATIME);
	if (fd >= 0 || errno != EPERM)
		return fd;
#endif
	return openat(dir, name, flags);
}

// The flags of a folder opened only to reach the names in it.
#ifdef O_PATH
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

} // namespace

int open_parent_stepwise(const std::string &path, std::string *leaf)
{
	std::size_t at = 0;
	int dir = -1;
	if (!path.empty() && path[0] == '/') {
		dir = open("/", folder_flags);
		at = 1;
	} else {
		dir = open(".", folder_flags);
	}
	while (dir >= 0) {
		const std::size_t slash = path.find('/', at);
		if (slash == std::string::npos) {
			*leaf = at < path.size() ? path.substr(at) : ".";
			return dir;
		}
		if (slash > at) {
			const std::string part = path.substr(at, slash - at);
			const int next = openat(dir, part.c_str(), folder_flags);
			const int e = errno;
			close(dir);
			errno = e;
			dir = next;
		}
		at = slash + 1;
	}
	return -1;
}

int open_for_reading(const char *name, bool nonblocking)
{
	const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (nonblocking ? O_NONBLOCK : 0);
	const int fd = open_in(AT_FDCWD, name, flags);
	if (fd >= 0 || errno != ENAMETOOLONG)
		return fd;
	// A path longer than one call takes (a list may name what the walk
	// reported): a component at a time, as the walk goes.
	std::string leaf;
	const int dir = open_parent_stepwise(name, &leaf);
	if (dir < 0)
		return -1;
	const int opened = open_in(dir, leaf.c_str(), flags);
	const int e = errno;
	close(dir);
	errno = e;
	return opened;
}

std::string listed_name(const std::string &name)
{
	// Names are bytes here, opened as they stand.
	return name;
}

bool is_refused_folder(const char *, int)
{
	// POSIX opens a folder; the check then finds it is no regular file.
	return false;
}

void close_file(int fd)
{
	close(fd);
}

std::size_t read_full(int fd, unsigned char *buf, std::size_t n, bool *failed)
{
	std::size_t got = 0;

	*failed = false;
	while (got < n) {
		const ssize_t r = read(fd, buf + got, n - got);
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
}

DataRun find_data(int fd, std::uint64_t offset, std::uint64_t *start, std::uint64_t *end)
{
	*start = offset;
	*end = UINT64_MAX;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
	const off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
	if (data < 0) {
		if (errno == ENXIO)
			return DataRun::none;
		// A file system that tells no holes: all of the file is data.
		return errno == EINVAL || errno == ENOTSUP ? DataRun::found : DataRun::failed;
	}
	*start = static_cast<std::uint64_t>(data);
	const off_t hole = lseek(fd, data, SEEK_HOLE);
	if (hole > data)
		*end = static_cast<std::uint64_t>(hole);
#else
	(void)fd;
#endif
	return DataRun::found;
}

bool seek_to(int fd, std::uint64_t offset)
{
	return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

long long size_of_open_file(int fd)
{
	return lseek(fd, 0, SEEK_END);
}

bool stat_open_file(int fd, FileStat *st)
{
	struct stat s;
	if (status_as_opened(fd, &s) != 0)
		return false;
	st->regular = S_ISREG(s.st_mode);
	st->size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
	return true;
}

void set_binary_mode(std::FILE *)
{
	// POSIX streams pass bytes as they are.
}
