// Folders as the walk sees them: what a path is, a folder's names and the
// kind of each, and which folder it is on its volume.
#ifndef ENCCHECK_PLATFORM_FOLDER_H
#define ENCCHECK_PLATFORM_FOLDER_H

#include "platform/file_info.h"
#include "platform/status.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a path names, following symbolic links.
enum class PathKind { file, folder, other, failed };

// Returns what `path` is: a regular file, a folder, something else (a FIFO,
// a device, a socket), or failed with the reason in `error` (the system's,
// such as "No such file or directory"). Never opens the path for reading, so it cannot block.
// Example: path_kind("/tmp", error) gives PathKind::folder.
PathKind path_kind(const std::string &path, Status &error);

// Returns the paths that the command-line argument `arg` names. On POSIX
// that is `arg` itself: the shell expanded its wildcards. On Windows, where
// cmd.exe does not, `arg` with each '/' made '\\', and when its last
// component holds '*' or '?' (platform/wildcard.h), the names in its folder
// that match, files and folders alike, each joined to that folder, in byte
// order as a walk takes them; when none matches, `arg` as it is, which
// path_kind then calls "no file matches".
// Example: on Windows, argument_paths("docs/*.xlsx") over docs holding
// b.xlsx and a.XLSX gives {"docs\\a.XLSX", "docs\\b.xlsx"}.
std::vector<std::string> argument_paths(const std::string &arg);

// Which folder this is on its volume: device and inode on POSIX, volume
// serial and file index on Windows. A node of 0 means unknown.
struct FolderId {
	std::uint64_t volume = 0;
	std::uint64_t node = 0;

	bool known() const { return node != 0; }
	bool operator==(const FolderId &) const = default;
};

// The kind of a name in a folder, without following links: `other` is a
// symbolic link, a junction, a FIFO, a device or a socket. In a folder that
// follows links (OpenFolder::open_root), a link is the kind of what it
// names, and one that cannot be followed (dangling, a loop of links) a file.
enum class EntryKind { file, folder, other };

struct FolderEntry {
	std::string_view name; // valid until the next call of next()
	EntryKind kind = EntryKind::other;
	// A file's size and modification time where the listing gives them
	// with the name at no cost (Windows); empty elsewhere.
	std::optional<FileStamp> stamp;
};

// An open folder, the one place its names are opened from: a descriptor
// opened with O_DIRECTORY on POSIX, so that every name in it is opened
// relative to it with O_NOFOLLOW and a link swapped in after the listing is
// never followed, and paths have no length limit; on Windows its path, whose
// names are opened with FILE_FLAG_OPEN_REPARSE_POINT and their handle's
// attributes checked. It does not change once open, so threads may share
// it (through a shared_ptr: the last owner closes it).
//
// Opened with links followed (-L), the folders and files in it, and in the
// folders opened from it, are opened through symbolic links (and, on
// Windows, junctions) instead: still each relative to its folder on POSIX.
class OpenFolder {
public:
	~OpenFolder();
	OpenFolder(const OpenFolder &) = delete;
	OpenFolder &operator=(const OpenFolder &) = delete;

	// Opens the folder `path`, following links as a path named by the user
	// is followed; with `follow_links`, the names in it and below are
	// opened through links too. Returns it, or nullptr with the reason in
	// `error`.
	// Example: open_root("docs", error) on a file gives nullptr, and error
	// the system's "Not a directory".
	static std::shared_ptr<OpenFolder> open_root(const std::string &path, Status &error,
						     bool follow_links = false);

	// Opens the folder `name` (one name, no separator) in this one, never
	// through a link unless links are followed: a link not followed or
	// anything else that is no folder gives nullptr and, invalid, "not a
	// regular file"; another failure, the system's (a link that cannot be
	// followed: "No such file or directory", "Too many levels of symbolic
	// links"). `path` is its whole path, for Windows. The folder follows
	// links as this one does.
	std::shared_ptr<OpenFolder> open_child(const char *name, const std::string &path,
					       Status &error) const;

	// Opens the folder this one is in, as a walk goes back up to it: ".."
	// of its descriptor on POSIX, one openat whatever the depth; `path`,
	// that folder's whole path, on Windows. Returns nullptr with the reason
	// in `error` when it cannot. The caller checks the id: ".." of a folder
	// reached through a link, or moved meanwhile, is not the folder above it
	// in the walk.
	std::shared_ptr<OpenFolder> open_parent(const std::string &path, Status &error) const;

	// Opens the file `name` in this folder for reading, without blocking and
	// never through a link unless links are followed (a link not followed
	// fails with ELOOP, as anything else Windows will not read as a file
	// does). Returns its descriptor for file_io.h, or -1 with errno set.
	// `path` is its whole path, for Windows.
	int open_file(const char *name, const std::string &path) const;

	// Returns whether open_file failing with `errnum` means that the name is
	// not a regular file (a link not followed, or what Windows will not
	// read as a file), rather than a reason to give in the system's words.
	// Example: in a folder that follows links on POSIX, ELOOP is a loop of
	// links: false.
	bool means_not_a_file(int errnum) const;

	// Whether open_child, open_parent, open_file and stamp_of read the
	// `path` they are given (Windows), so that a caller builds it only then.
	static bool opens_by_path();

	// Whether the names in it are opened through links.
	bool follows_links() const { return follow_links_; }

	// Fills `stamp` for the regular file `name` in this folder without
	// opening it or following a link: one fstatat with AT_SYMLINK_NOFOLLOW
	// (POSIX), the attributes of `path`, its whole path (Windows). Returns
	// false when it is no regular file or cannot be asked.
	bool stamp_of(const char *name, const std::string &path, FileStamp *stamp) const;

	// Which folder it is; unknown where the system does not tell.
	FolderId id() const { return id_; }

private:
	OpenFolder() = default;
	friend class FolderListing;
	int fd_ = -1;
	bool follow_links_ = false;
	std::string path_;
	FolderId id_;
};

// The names in one folder, in the order the system gives them, without "."
// and "..". A name whose kind cannot be told is given as a file, so that its
// check reports why it cannot be opened; a name gone since the listing began
// is left out.
//
// Example: FolderListing l; l.open("docs") gives ok; then l.next(e) gives
// {"a.xlsx", EntryKind::file}, ... and false with l.error() ok at the end.
class FolderListing {
public:
	FolderListing();
	~FolderListing();
	FolderListing(const FolderListing &) = delete;
	FolderListing &operator=(const FolderListing &) = delete;

	// Starts on the folder `path`. Returns ok or the system's failure that
	// keeps it from being read. Where the system tells only at the first
	// name (Windows), the failure comes from next() instead.
	Status open(const std::string &path);

	// Starts on the open folder `folder`, which must outlive the listing:
	// the kinds of names that the system does not tell are asked of it
	// without following links, unless it follows links.
	Status open(const OpenFolder &folder);

	// The folder's identity, known once open() succeeded where the system
	// tells it; unknown otherwise.
	FolderId id() const;

	// Fills `entry` with the next name and returns true; returns false at the
	// end or when reading failed, error() then says which.
	bool next(FolderEntry &entry);

	// Ok at the end of the names, or the system's failure that stopped them.
	const Status &error() const;

private:
	struct State; // the system's handle and buffers
	std::unique_ptr<State> state_;
};

#endif
