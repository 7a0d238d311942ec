// Temporary files on POSIX: O_TMPFILE where the system has it, else mkstemp
// and unlink.
#include "platform/temp_file.h"

#include "platform/error_text.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's folder of temporary files: $TMPDIR when it is an absolute
// path, as mkstemp's callers take it, else /tmp.
std::string temporary_folder()
{
	const char *dir = std::getenv("TMPDIR");
	return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

} // namespace

int open_temporary_file(std::string *why)
{
	const std::string dir = temporary_folder();
#ifdef O_TMPFILE
	const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (fd >= 0)
		return fd;
	// A file system without it says EOPNOTSUPP or EISDIR (an older kernel);
	// any other failure is the folder's, and says why.
	if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
		*why = error_text(errno);
		return -1;
	}
#endif
	std::string name = dir + "/enccheck-XXXXXX";
	const int made = mkstemp(name.data());
	if (made < 0) {
		*why = error_text(errno);
		return -1;
	}
	// Its name goes at once: from here on only the descriptor reaches it.
	unlink(name.c_str());
	fcntl(made, F_SETFD, FD_CLOEXEC);
	return made;
}

bool write_all(int fd, const unsigned char *buf, std::size_t n)
{
	std::size_t done = 0;
	while (done < n) {
		const ssize_t w = write(fd, buf + done, n - done);
		if (w < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		done += static_cast<std::size_t>(w);
	}
	return true;
}
