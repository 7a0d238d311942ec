// What the scanner reports of an open file on POSIX: its status as opened,
// and getpwuid_r; and stat for the quick check of a file not opened, with
// its owner.
#include "platform/file_info.h"
#include "platform/long_name_posix.h"
#include "platform/open_status_posix.h"
#include "platform/owner_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Returns the account name of `uid`, or its number where it has none.
std::string name_of_user(uid_t uid)
{
	std::vector<char> buf(1024);
	struct passwd pw;
	struct passwd *found = nullptr;
	for (;;) {
		const int r = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
		// A bounded retry: no account entry needs more than 1 MiB.
		if (r == ERANGE && buf.size() < (1u << 20)) {
			buf.resize(buf.size() * 4);
			continue;
		}
		break;
	}
	if (found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
		return found->pw_name;
	return std::to_string(uid);
}

} // namespace

std::string owner_name_of(uid_t uid)
{
	// A sweep sees few owners among many files: the run asks the account
	// database once per owner.
	static std::mutex lock;
	static std::unordered_map<uid_t, std::string> names;
	{
		const std::lock_guard<std::mutex> hold(lock);
		const auto it = names.find(uid);
		if (it != names.end())
			return it->second;
	}
	std::string name = name_of_user(uid);
	const std::lock_guard<std::mutex> hold(lock);
	if (names.size() >= 4096)
		names.clear(); // bounded whatever the tree holds
	names.emplace(uid, name);
	return name;
}

bool info_of_open_file(int fd, FileInfo *info, FileStat *st)
{
	struct stat s;
	if (status_as_opened(fd, &s) != 0)
		return false;
	const int saved = errno;
	if (st != nullptr)
		*st = FileStat{S_ISREG(s.st_mode), s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0};
	info->size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
	info->mtime = static_cast<std::int64_t>(s.st_mtim.tv_sec);
	info->owner = owner_name_of(s.st_uid);
	errno = saved;
	return true;
}

bool stamp_of_path(const std::string &path, FileStamp *stamp)
{
	struct stat s;
	if (stat(path.c_str(), &s) != 0) {
		// A path longer than one call takes: a component at a time.
		std::string leaf;
		const int dir = errno == ENAMETOOLONG ? open_parent_stepwise(path, &leaf) : -1;
		if (dir < 0)
			return false;
		const int got = fstatat(dir, leaf.c_str(), &s, 0);
		close(dir);
		if (got != 0)
			return false;
	}
	if (!S_ISREG(s.st_mode))
		return false;
	stamp->size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
	stamp->mtime = static_cast<std::int64_t>(s.st_mtim.tv_sec);
	stamp->owner = owner_name_of(s.st_uid);
	return true;
}

bool is_same_file(const std::string &path, std::FILE *stream)
{
	struct stat named, open;
	const int fd = fileno(stream);
	if (fd < 0 || stat(path.c_str(), &named) != 0 || fstat(fd, &open) != 0)
		return false;
	return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
