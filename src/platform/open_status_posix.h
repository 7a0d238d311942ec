// The status of a file just opened, on POSIX, without a round trip to a
// network file system's server for what its open has just brought.
#ifndef ENCCHECK_PLATFORM_OPEN_STATUS_POSIX_H
#define ENCCHECK_PLATFORM_OPEN_STATUS_POSIX_H

#include <fcntl.h>
#include <sys/stat.h>

// Fills the type and mode, size, modification time and owner of `s` with
// the status of the open file `fd` as the system holds it, the rest zero.
// On Linux that is statx without asking the server again: an SMB, NFS or
// FUSE share sent the file's attributes as it opened the file a moment
// before, and asking again would cost a round trip a file (a fifth of
// those a check of a small file makes). Elsewhere, or where statx is
// refused (an old kernel, a sandbox), it is fstat. Returns 0, or -1 with
// errno set.
inline int status_as_opened(int fd, struct stat *s)
{
#if defined(__linux__) && defined(AT_STATX_DONT_SYNC) && defined(STATX_TYPE)
	constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_UID;
	struct statx x;
	if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, wanted, &x) == 0 && (x.stx_mask & wanted) == wanted) {
		*s = {};
		s->st_mode = x.stx_mode;
		s->st_size = static_cast<off_t>(x.stx_size);
		s->st_mtim.tv_sec = static_cast<time_t>(x.stx_mtime.tv_sec);
		s->st_mtim.tv_nsec = static_cast<long>(x.stx_mtime.tv_nsec);
		s->st_uid = x.stx_uid;
		return 0;
	}
#endif
	return fstat(fd, s);
}

#endif
