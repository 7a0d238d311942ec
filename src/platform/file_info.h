// What the scanner reports of an open file beside its verdict: its size,
// its last modification time and the name of its owner; and the size and
// time alone of a file not opened, for a re-sweep's quick check.
#ifndef ENCCHECK_PLATFORM_FILE_INFO_H
#define ENCCHECK_PLATFORM_FILE_INFO_H

#include "platform/file_io.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct FileInfo {
	std::uint64_t size = 0;
	// Seconds since 1970-01-01 00:00:00 UTC, before it when negative.
	std::int64_t mtime = 0;
	// The owner's account name; where it has none, the number of the user
	// (POSIX) or the SID string (Windows), such as "1001" or "S-1-5-21-...";
	// empty where it cannot be read (Windows: no security descriptor).
	std::string owner;
};

// The size and last modification time of a file, which a re-sweep
// compares with those of an earlier run, as rsync's quick check does; and
// the owner, where the call that gave them tells it too.
struct FileStamp {
	std::uint64_t size = 0;
	// Seconds since 1970-01-01 00:00:00 UTC, as FileInfo::mtime.
	std::int64_t mtime = 0;
	// The owner as FileInfo::owner names it, when the stat gave it (POSIX:
	// st_uid); empty where it did not (a Windows folder listing or
	// GetFileAttributesExW, which carry no owner).
	std::string owner;

	// Whether the size and time are the same: the owner is no part of the
	// quick check, since a chown keeps the contents.
	bool operator==(const FileStamp &o) const { return size == o.size && mtime == o.mtime; }
};

// Fills `stamp` for the regular file `path`, following links as a path
// named by the user is followed, without opening it: one stat (POSIX, with
// the owner), one GetFileAttributesExW (Windows, where a link is not
// followed and gives false). Returns false when it is no regular file or cannot be asked.
// Example: stamp_of_path("a.docx", &s) on a 4199-byte file gives s.size 4199.
bool stamp_of_path(const std::string &path, FileStamp *stamp);

// Fills `info` from the open descriptor `fd`, without opening the file
// again: one status call, then the owner's name (looked up once per owner
// in the run; safe from any thread); and `st`, unless null, as
// stat_open_file (platform/file_io.h) would, from the same call where the
// system allows, so that a check that wants both asks a share once.
// Returns false with errno set when the file's status cannot be read.
// Example: on a 4199-byte file of root's, info.size is 4199 and owner "root".
bool info_of_open_file(int fd, FileInfo *info, FileStat *st = nullptr);

// Returns whether `path` names the very file that `stream` is open on: the
// same device and inode (POSIX), the same volume serial number and file
// index (Windows). False when either cannot be asked, or `stream` is a
// terminal or a pipe that no path names.
// Example: with standard output sent to "night.jsonl",
// is_same_file("./night.jsonl", stdout) gives true.
bool is_same_file(const std::string &path, std::FILE *stream);

#endif
