// Folders on Windows: the wide Win32 API, FindFirstFileExW for the names and
// their kinds, the file's own information for its identity, and names opened
// with FILE_FLAG_OPEN_REPARSE_POINT so that no link is followed.
#include "platform/folder.h"
#include "platform/path.h"

#include "platform/wildcard.h"
#include "platform/win32.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace {

// Reparse points that are links or stand for FIFOs, devices and sockets;
// others, such as cloud placeholders, are ordinary files and folders.
bool is_skipped_reparse_point(DWORD tag)
{
	constexpr DWORD mount_point = 0xA0000003; // a junction
	constexpr DWORD symlink = 0xA000000C;
	constexpr DWORD af_unix = 0x80000023;
	constexpr DWORD lx_symlink = 0xA000001D;
	constexpr DWORD lx_fifo = 0x80000024;
	constexpr DWORD lx_chr = 0x80000025;
	constexpr DWORD lx_blk = 0x80000026;
	return tag == mount_point || tag == symlink || tag == af_unix || tag == lx_symlink ||
	       tag == lx_fifo || tag == lx_chr || tag == lx_blk;
}

// Opens `path` with no read access asked: the open follows links and cannot
// block, even on a pipe or a device.
HANDLE open_for_information(const std::string &path)
{
	return CreateFileW(wide_path(path).c_str(), 0,
			   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens `path` itself, a link rather than what it names, with `access`.
HANDLE open_not_following(const std::string &path, DWORD access)
{
	return CreateFileW(wide_path(path).c_str(), access,
			   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
			   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// What the open handle `h` is: a folder, a file, or other (a link, a
// junction, a pipe or a device); failed when the system does not say.
PathKind kind_of_handle(HANDLE h, FolderId *id)
{
	if (GetFileType(h) != FILE_TYPE_DISK)
		return PathKind::other;
	BY_HANDLE_FILE_INFORMATION info;
	FILE_ATTRIBUTE_TAG_INFO tag;
	if (GetFileInformationByHandle(h, &info) == 0 ||
	    GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) == 0)
		return PathKind::failed;
	if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_skipped_reparse_point(tag.ReparseTag))
		return PathKind::other;
	if (id != nullptr) {
		id->volume = info.dwVolumeSerialNumber;
		id->node = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
	}
	return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

// The errno closest to the Win32 error `err`, for a failed open.
int errno_of(DWORD err)
{
	switch (err) {
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
		return ENOENT;
	case ERROR_ACCESS_DENIED:
	case ERROR_SHARING_VIOLATION:
		return EACCES;
	case ERROR_FILENAME_EXCED_RANGE:
		return ENAMETOOLONG;
	default:
		return EIO;
	}
}

// Whether the reparse point tag `tag` is a link that Windows follows: a
// symbolic link or a junction (a volume's mount point too).
bool is_followed_link(DWORD tag)
{
	constexpr DWORD mount_point = 0xA0000003;
	constexpr DWORD symlink = 0xA000000C;
	return tag == mount_point || tag == symlink;
}

// The kind of what the link `path` names: a file when it cannot be
// followed, so that its check gives the system's reason.
EntryKind kind_through_link(const std::string &path)
{
	const HANDLE h = open_for_information(path);
	if (h == INVALID_HANDLE_VALUE)
		return EntryKind::file;
	const PathKind kind = kind_of_handle(h, nullptr);
	CloseHandle(h);
	return kind == PathKind::folder  ? EntryKind::folder
	       : kind == PathKind::other ? EntryKind::other
					 : EntryKind::file;
}

EntryKind kind_of(const WIN32_FIND_DATAW &found)
{
	const DWORD attr = found.dwFileAttributes;
	if (((attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
	     is_skipped_reparse_point(found.dwReserved0)) ||
	    (attr & FILE_ATTRIBUTE_DEVICE) != 0)
		return EntryKind::other;
	return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::file;
}

} // namespace

bool needs_separator(std::string_view folder)
{
	if (folder.empty())
		return true;
	const char last = folder.back();
	if (last == ':' && folder.size() == 2)
		return false;
	return last != '/' && last != '\\';
}

std::vector<std::string> argument_paths(const std::string &arg)
{
	std::string path = arg;
	for (char &c : path)
		if (c == '/')
			c = '\\';
	if (!has_wildcard(path))
		return {path};
	const std::size_t at = last_component_at(path);
	const std::string folder = path.substr(0, at);
	const std::string pattern = path.substr(at);
	std::vector<std::string> names;
	FolderListing listing;
	if (listing.open(folder.empty() ? "." : folder).ok())
		for (FolderEntry e; listing.next(e);)
			if (wildcard_match(pattern, e.name))
				names.emplace_back(e.name);
	if (names.empty())
		return {path};
	std::sort(names.begin(), names.end());
	for (std::string &name : names)
		name.insert(0, folder);
	return names;
}

PathKind path_kind(const std::string &path, Status &error)
{
	// What is left of a wildcard matched nothing.
	if (has_wildcard(path)) {
		error = Status::invalid("no file matches");
		return PathKind::failed;
	}
	const HANDLE h = open_for_information(path);
	if (h == INVALID_HANDLE_VALUE) {
		error = Status::system_words(win32_error_text(GetLastError()));
		return PathKind::failed;
	}
	PathKind kind = PathKind::other;
	BY_HANDLE_FILE_INFORMATION info;
	if (GetFileType(h) == FILE_TYPE_DISK) {
		if (GetFileInformationByHandle(h, &info) == 0) {
			error = Status::system_words(win32_error_text(GetLastError()));
			kind = PathKind::failed;
		} else {
			kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
				       ? PathKind::folder
				       : PathKind::file;
		}
	}
	CloseHandle(h);
	return kind;
}

OpenFolder::~OpenFolder() = default;

std::shared_ptr<OpenFolder> OpenFolder::open_root(const std::string &path, Status &error,
						   bool follow_links)
{
	std::shared_ptr<OpenFolder> f(new OpenFolder);
	f->path_ = path;
	f->follow_links_ = follow_links;
	const HANDLE h = open_for_information(path);
	if (h == INVALID_HANDLE_VALUE) {
		error = Status::system_words(win32_error_text(GetLastError()));
		return nullptr;
	}
	BY_HANDLE_FILE_INFORMATION info;
	if (GetFileInformationByHandle(h, &info) != 0) {
		f->id_.volume = info.dwVolumeSerialNumber;
		f->id_.node = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
	}
	CloseHandle(h);
	return f;
}

std::shared_ptr<OpenFolder> OpenFolder::open_child(const char *, const std::string &path,
						   Status &error) const
{
	std::shared_ptr<OpenFolder> f(new OpenFolder);
	f->path_ = path;
	f->follow_links_ = follow_links_;
	const HANDLE h = follow_links_ ? open_for_information(path) : open_not_following(path, 0);
	if (h == INVALID_HANDLE_VALUE) {
		error = Status::system_words(win32_error_text(GetLastError()));
		return nullptr;
	}
	const PathKind kind = kind_of_handle(h, &f->id_);
	CloseHandle(h);
	if (kind == PathKind::folder)
		return f;
	error = kind == PathKind::failed ? Status::system_words(win32_error_text(GetLastError()))
					 : Status::invalid("not a regular file");
	return nullptr;
}

bool OpenFolder::opens_by_path()
{
	return true;
}

std::shared_ptr<OpenFolder> OpenFolder::open_parent(const std::string &path, Status &error) const
{
	// A folder here is its path: the one above is opened as any child is.
	return open_child(nullptr, path, error);
}

int OpenFolder::open_file(const char *, const std::string &path) const
{
	const HANDLE h = follow_links_ ? CreateFileW(wide_path(path).c_str(), GENERIC_READ,
						     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
						     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
				       : open_not_following(path, GENERIC_READ);
	if (h == INVALID_HANDLE_VALUE) {
		errno = errno_of(GetLastError());
		return -1;
	}
	if (kind_of_handle(h, nullptr) != PathKind::file) {
		CloseHandle(h);
		errno = ELOOP;
		return -1;
	}
	const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
	if (fd < 0)
		CloseHandle(h);
	return fd;
}

bool OpenFolder::means_not_a_file(int errnum) const
{
	// open_file says ELOOP for anything it will not read as a file.
	return errnum == ELOOP;
}

bool OpenFolder::stamp_of(const char *, const std::string &path, FileStamp *stamp) const
{
	return stamp_of_path(path, stamp);
}

struct FolderListing::State {
	HANDLE find = INVALID_HANDLE_VALUE;
	bool started = false;
	bool follow = false; // links are given as what they name
	FolderId id;
	std::string pattern; // the folder's names: its path and "\\*"
	WIN32_FIND_DATAW found;
	std::string name;
	Status error;
};

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}

FolderListing::~FolderListing()
{
	if (state_->find != INVALID_HANDLE_VALUE)
		FindClose(state_->find);
}

Status FolderListing::open(const std::string &path)
{
	State &s = *state_;
	const HANDLE self = open_for_information(path);
	if (self != INVALID_HANDLE_VALUE) {
		BY_HANDLE_FILE_INFORMATION info;
		if (GetFileInformationByHandle(self, &info) != 0) {
			s.id.volume = info.dwVolumeSerialNumber;
			s.id.node = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
		}
		CloseHandle(self);
	}
	// Otherwise the listing tells what is wrong, at the first name.
	s.pattern = path;
	if (needs_separator(path))
		s.pattern += path_separator;
	s.pattern += '*';
	return {};
}

Status FolderListing::open(const OpenFolder &folder)
{
	Status error = open(folder.path_);
	state_->id = folder.id_;
	state_->follow = folder.follow_links_;
	return error;
}

FolderId FolderListing::id() const
{
	return state_->id;
}

bool FolderListing::next(FolderEntry &entry)
{
	State &s = *state_;
	for (;;) {
		if (!s.started) {
			s.started = true;
			s.find = FindFirstFileExW(wide_path(s.pattern).c_str(), FindExInfoBasic,
						  &s.found, FindExSearchNameMatch, nullptr,
						  FIND_FIRST_EX_LARGE_FETCH);
			if (s.find == INVALID_HANDLE_VALUE) {
				const DWORD err = GetLastError();
				// A drive's root holds no "." or "..", so it can be empty.
				if (err != ERROR_FILE_NOT_FOUND)
					s.error = Status::system_words(win32_error_text(err));
				return false;
			}
		} else if (s.find == INVALID_HANDLE_VALUE) {
			return false;
		} else if (FindNextFileW(s.find, &s.found) == 0) {
			const DWORD err = GetLastError();
			if (err != ERROR_NO_MORE_FILES)
				s.error = Status::system_words(win32_error_text(err));
			FindClose(s.find);
			s.find = INVALID_HANDLE_VALUE;
			return false;
		}
		s.name = utf8_of(s.found.cFileName);
		if (s.name == "." || s.name == "..")
			continue;
		entry.name = s.name;
		entry.kind = kind_of(s.found);
		if (s.follow && (s.found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
		    is_followed_link(s.found.dwReserved0))
			// The folder's path is the pattern without its '*'.
			entry.kind = kind_through_link(s.pattern.substr(0, s.pattern.size() - 1) + s.name);
		// The listing holds a file's size and last write time: a re-sweep
		// needs no request of its own for them. A link's own are not its
		// target's: its stamp is asked for when it is checked.
		entry.stamp.reset();
		if (entry.kind == EntryKind::file &&
		    (s.found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
			entry.stamp = FileStamp{
			    std::uint64_t{s.found.nFileSizeHigh} << 32 | s.found.nFileSizeLow,
			    unix_seconds(s.found.ftLastWriteTime), {}};
		return true;
	}
}

const Status &FolderListing::error() const
{
	return state_->error;
}
