// Folders on POSIX: stat, opendir and readdir, with lstat where readdir
// does not tell a name's kind; open folders as descriptors, their names
// opened with openat and O_NOFOLLOW.
#include "platform/folder.h"
#include "platform/path.h"

#include "platform/owner_posix.h"

#include <cerrno>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// The kind readdir tells of `de`, or DT_UNKNOWN where it cannot.
unsigned char type_of(const dirent &de)
{
#ifdef _DIRENT_HAVE_D_TYPE
	return de.d_type;
#else
	(void)de;
	return DT_UNKNOWN;
#endif
}

// The kind of what the link `name` in the folder `dir` names: a file when
// it cannot be followed, so that its check gives the system's reason.
EntryKind kind_through_link(int dir, const char *name)
{
	struct stat st;
	if (fstatat(dir, name, &st, 0) != 0)
		return EntryKind::file;
	if (S_ISDIR(st.st_mode))
		return EntryKind::folder;
	return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
}

// The kind of `name` in the folder `dir` (or of `path` when `dir` is -1),
// without following a link unless `follow` (then `dir` is a folder), for a
// name whose kind readdir left unknown; false when the name has gone since
// it was listed.
bool kind_by_lstat(int dir, const char *name, const std::string &path, bool follow, EntryKind &kind)
{
	struct stat st;
	const int r = dir >= 0 ? fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) : lstat(path.c_str(), &st);
	if (r != 0) {
		if (errno == ENOENT)
			return false;
		kind = EntryKind::file;
	} else if (S_ISDIR(st.st_mode)) {
		kind = EntryKind::folder;
	} else if (S_ISLNK(st.st_mode) && follow) {
		kind = kind_through_link(dir, name);
	} else {
		kind = S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
	}
	return true;
}

// The kind of the name `name` that readdir gave as `type`, asking the
// folder `dir` (or `folder`'s path, with `scratch` for the whole path, when
// `dir` is -1) where readdir does not tell, and following a link when
// `follow`; false when the name has gone since it was listed.
bool kind_from(unsigned char type, int dir, const std::string &folder, std::string &scratch,
	       const char *name, bool follow, EntryKind &kind)
{
	switch (type) {
	case DT_DIR:
		kind = EntryKind::folder;
		return true;
	case DT_REG:
		kind = EntryKind::file;
		return true;
	case DT_UNKNOWN:
		if (dir < 0)
			scratch.assign(folder).append(name);
		return kind_by_lstat(dir, name, scratch, follow, kind);
	case DT_LNK:
		kind = follow ? kind_through_link(dir, name) : EntryKind::other;
		return true;
	default:
		kind = EntryKind::other;
		return true;
	}
}

} // namespace

std::vector<std::string> argument_paths(const std::string &arg)
{
	return {arg};
}

bool needs_separator(std::string_view folder)
{
	return folder.empty() || folder.back() != '/';
}

PathKind path_kind(const std::string &path, Status &error)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0) {
		error = Status::system(errno);
		return PathKind::failed;
	}
	if (S_ISREG(st.st_mode))
		return PathKind::file;
	return S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::other;
}

namespace {

// Fills `id` from the descriptor `fd` when it is of a folder; otherwise
// gives false and the reason.
bool describe(int fd, FolderId &id, Status &error)
{
	struct stat st;
	if (fstat(fd, &st) != 0) {
		error = Status::system(errno);
		return false;
	}
	if (!S_ISDIR(st.st_mode)) {
		error = Status::invalid("not a regular file");
		return false;
	}
	id.volume = static_cast<std::uint64_t>(st.st_dev);
	id.node = static_cast<std::uint64_t>(st.st_ino);
	return true;
}

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

} // namespace

OpenFolder::~OpenFolder()
{
	if (fd_ >= 0)
		close(fd_);
}

std::shared_ptr<OpenFolder> OpenFolder::open_root(const std::string &path, Status &error,
						   bool follow_links)
{
	std::shared_ptr<OpenFolder> f(new OpenFolder);
	f->follow_links_ = follow_links;
	f->fd_ = open(path.c_str(), folder_flags);
	if (f->fd_ < 0) {
		error = Status::system(errno);
		return nullptr;
	}
	if (!describe(f->fd_, f->id_, error))
		return nullptr;
	return f;
}

std::shared_ptr<OpenFolder> OpenFolder::open_child(const char *name, const std::string &,
						   Status &error) const
{
	std::shared_ptr<OpenFolder> f(new OpenFolder);
	f->follow_links_ = follow_links_;
	f->fd_ = openat(fd_, name, follow_links_ ? folder_flags : folder_flags | O_NOFOLLOW);
	if (f->fd_ < 0) {
		// A link not followed, or a name swapped for something that is no
		// folder.
		error = (errno == ELOOP && !follow_links_) || errno == ENOTDIR
				? Status::invalid("not a regular file")
				: Status::system(errno);
		return nullptr;
	}
	if (!describe(f->fd_, f->id_, error))
		return nullptr;
	return f;
}

bool OpenFolder::opens_by_path()
{
	return false;
}

std::shared_ptr<OpenFolder> OpenFolder::open_parent(const std::string &, Status &error) const
{
	std::shared_ptr<OpenFolder> f(new OpenFolder);
	f->follow_links_ = follow_links_;
	f->fd_ = openat(fd_, "..", folder_flags);
	if (f->fd_ < 0) {
		error = Status::system(errno);
		return nullptr;
	}
	if (!describe(f->fd_, f->id_, error))
		return nullptr;
	return f;
}

int OpenFolder::open_file(const char *name, const std::string &) const
{
	const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links_ ? 0 : O_NOFOLLOW);
#ifdef O_NOATIME
	// Reading leaves the last-access time as it was, as open_for_reading
	// does: for the file's owner and CAP_FOWNER; others open as before.
	const int fd = openat(fd_, name, flags | O_NOATIME);
	if (fd >= 0 || errno != EPERM)
		return fd;
#endif
	return openat(fd_, name, flags);
}

bool OpenFolder::means_not_a_file(int errnum) const
{
	// Followed, ELOOP is a loop of links, said as the system says it.
	return errnum == ELOOP && !follow_links_;
}

bool OpenFolder::stamp_of(const char *name, const std::string &, FileStamp *stamp) const
{
	struct stat st;
	// As open_file would open it: through a link only when links are followed.
	if (fstatat(fd_, name, &st, follow_links_ ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
	    !S_ISREG(st.st_mode))
		return false;
	stamp->size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
	stamp->mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
	// The same call gives the owner: a re-sweep says today's, not the report's.
	stamp->owner = owner_name_of(st.st_uid);
	return true;
}

struct FolderListing::State {
	DIR *dir = nullptr;
	int at = -1; // the open folder the names are in, or -1
	bool follow = false; // links are given as what they name
#ifdef __linux__
	// An open folder's names, read from its own descriptor a buffer at a
	// time: no copy of it, and none of the fstat that fdopendir makes, a
	// round trip on a share.
	bool direct = false;
	std::vector<char> buf;
	std::size_t pos = 0, end = 0;
#endif
	FolderId id;
	std::string path; // the folder, with a separator after it
	std::string child; // scratch for a name's whole path
	Status error;
};

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}

FolderListing::~FolderListing()
{
	if (state_->dir != nullptr)
		closedir(state_->dir);
}

Status FolderListing::open(const std::string &path)
{
	State &s = *state_;
	s.dir = opendir(path.c_str());
	if (s.dir == nullptr)
		return Status::system(errno);
	struct stat self;
	if (fstat(dirfd(s.dir), &self) != 0)
		return Status::system(errno);
	s.id.volume = static_cast<std::uint64_t>(self.st_dev);
	s.id.node = static_cast<std::uint64_t>(self.st_ino);
	s.path = path;
	if (needs_separator(path))
		s.path += '/';
	return {};
}

Status FolderListing::open(const OpenFolder &folder)
{
	State &s = *state_;
	s.follow = folder.follow_links_;
#ifdef __linux__
	// Start at its first name, wherever a listing before left it.
	if (lseek(folder.fd_, 0, SEEK_SET) < 0)
		return Status::system(errno);
	s.buf.resize(32768);
	s.direct = true;
	s.at = folder.fd_;
	s.id = folder.id_;
	return {};
#endif
	// fdopendir takes the descriptor it is given: a copy, so that the
	// folder's own stays open for the names in it.
	const int fd = dup(folder.fd_);
	if (fd < 0)
		return Status::system(errno);
	s.dir = fdopendir(fd);
	if (s.dir == nullptr) {
		const int err = errno;
		close(fd);
		return Status::system(err);
	}
	// The copy shares the folder's position: start at its first name.
	rewinddir(s.dir);
	s.at = folder.fd_;
	s.id = folder.id_;
	return {};
}

FolderId FolderListing::id() const
{
	return state_->id;
}

namespace {

#ifdef __linux__
// The next name that getdents64 gives of the folder `s.at` into `s.buf`, or
// nullptr at the end or on failure, with errno set then.
const dirent64 *next_direct(std::vector<char> &buf, std::size_t &pos, std::size_t &end, int fd)
{
	if (pos == end) {
		errno = 0;
		const ssize_t got = getdents64(fd, buf.data(), buf.size());
		if (got <= 0)
			return nullptr;
		pos = 0;
		end = static_cast<std::size_t>(got);
	}
	const auto *de = reinterpret_cast<const dirent64 *>(buf.data() + pos);
	pos += de->d_reclen;
	return de;
}
#endif

} // namespace

bool FolderListing::next(FolderEntry &entry)
{
	State &s = *state_;
#ifdef __linux__
	if (s.direct) {
		for (;;) {
			const dirent64 *de = next_direct(s.buf, s.pos, s.end, s.at);
			if (de == nullptr) {
				if (errno != 0)
					s.error = Status::system(errno);
				s.direct = false;
				return false;
			}
			const std::string_view name = de->d_name;
			if (name == "." || name == "..")
				continue;
			if (!kind_from(de->d_type, s.at, s.path, s.child, de->d_name, s.follow, entry.kind))
				continue;
			entry.name = name;
			entry.stamp.reset();
			return true;
		}
	}
#endif
	if (s.dir == nullptr)
		return false;
	for (;;) {
		errno = 0;
		const dirent *de = readdir(s.dir);
		if (de == nullptr) {
			if (errno != 0)
				s.error = Status::system(errno);
			return false;
		}
		const std::string_view name = de->d_name;
		if (name == "." || name == "..")
			continue;
		if (!kind_from(type_of(*de), s.at, s.path, s.child, de->d_name, s.follow, entry.kind))
			continue;
		entry.name = name;
		entry.stamp.reset();
		return true;
	}
}

const Status &FolderListing::error() const
{
	return state_->error;
}
