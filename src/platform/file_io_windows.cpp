// Opening, reading and closing files through descriptors on Windows: a Win32
// handle that keeps access times where granted, else the C runtime's _open;
// _read in binary mode.
#include "platform/file_io.h"

#include "platform/win32.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Opens `name` for reading with a handle whose reads leave the file's
// last-access time as it was (SetFileTime with 0xFFFFFFFF'FFFFFFFF, which
// needs FILE_WRITE_ATTRIBUTES on the handle), and returns its descriptor in
// binary mode, or -1 when the system does not grant that.
int open_keeping_access_time(const char *name)
{
	const std::wstring w = wide_path(name);
	if (w.empty())
		return -1;
	const HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
				     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
				     FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return -1;
	FILETIME keep;
	keep.dwLowDateTime = 0xFFFFFFFF;
	keep.dwHighDateTime = 0xFFFFFFFF;
	SetFileTime(h, nullptr, &keep, nullptr);
	const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
	if (fd < 0)
		CloseHandle(h);
	return fd;
}

} // namespace

int open_for_reading(const char *name, bool)
{
	// Binary mode: a text stream would stop at the byte 0x1A that every
	// compound file holds at offset 6. FIFOs and devices do not block an
	// open here, so there is nothing to ask for that.
	constexpr int flags = _O_RDONLY | _O_BINARY;
	const std::string bytes = name;
	if (is_utf8(bytes)) {
		// Where the right to keep the access time is refused (another's
		// file, a read-only share), or the name does not open at all, the
		// C runtime's open says why in errno.
		const int kept = open_keeping_access_time(name);
		return kept >= 0 ? kept : _wopen(wide_path(bytes).c_str(), flags);
	}
	// A name from a list that cmd.exe wrote ("dir /b >list") is in the
	// console's code page; one from an older tool may be in the ANSI one.
	// The first that names a file is taken; the name stays as it was read.
	int fd = -1;
	errno = ENOENT;
	for (const UINT cp : legacy_code_pages()) {
		const std::wstring w = wide_in(cp, bytes);
		if (w.empty())
			continue;
		fd = _wopen(w.c_str(), flags);
		if (fd >= 0 || errno != ENOENT)
			break;
	}
	return fd;
}

std::string listed_name(const std::string &name)
{
	if (is_utf8(name))
		return name;
	// The code page that open_for_reading would open it in: the first in
	// which it names a file.
	for (const UINT cp : legacy_code_pages()) {
		const std::wstring w = wide_in(cp, name);
		if (!w.empty() && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES)
			return utf8_of(w.c_str());
	}
	return name;
}

bool is_refused_folder(const char *name, int errnum)
{
	struct _stat64 st;
	return errnum == EACCES && _stat64(name, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

void close_file(int fd)
{
	_close(fd);
}

std::size_t read_full(int fd, unsigned char *buf, std::size_t n, bool *failed)
{
	std::size_t got = 0;

	*failed = false;
	while (got < n) {
		const int r = _read(fd, buf + got, static_cast<unsigned>(n - got));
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
	// The descriptor is one check's own, so seeking then reading is safe.
	if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0)
		return -1;
	bool failed;
	const std::size_t got = read_full(fd, buf, n, &failed);
	return failed ? -1 : static_cast<long long>(got);
}

DataRun find_data(int, std::uint64_t offset, std::uint64_t *start, std::uint64_t *end)
{
	// Holes are not asked after here: all of the file counts as data.
	*start = offset;
	*end = UINT64_MAX;
	return DataRun::found;
}

bool seek_to(int fd, std::uint64_t offset)
{
	return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
}

long long size_of_open_file(int fd)
{
	return _lseeki64(fd, 0, SEEK_END);
}

bool stat_open_file(int fd, FileStat *st)
{
	struct _stat64 s;
	if (_fstat64(fd, &s) != 0)
		return false;
	st->regular = (s.st_mode & _S_IFMT) == _S_IFREG;
	st->size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
	return true;
}

void set_binary_mode(std::FILE *stream)
{
	_setmode(_fileno(stream), _O_BINARY);
}
