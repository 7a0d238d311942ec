// Temporary files on POSIX: O_TMPFILE where the system has it, else mkstemp
// and unlink.
#include "platform/temp_file.h"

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

Status open_temporary_file(int *fd)
{
	const std::string dir = temporary_folder();
#ifdef O_TMPFILE
	*fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (*fd >= 0)
		return {};
	// A file system without it says EOPNOTSUPP or EISDIR (an older kernel);
	// any other failure is the folder's, and says why.
	if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
		return Status::system(errno);
#endif
	std::string name = dir + "/enccheck-XXXXXX";
	*fd = mkstemp(name.data());
	if (*fd < 0)
		return Status::system(errno);
	// Its name goes at once: from here on only the descriptor reaches it.
	unlink(name.c_str());
	fcntl(*fd, F_SETFD, FD_CLOEXEC);
	return {};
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
