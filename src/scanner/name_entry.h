// One name from a source of names: a path to check, or a path that the
// source could not go into, with the reason.
#ifndef ENCCHECK_SCANNER_NAME_ENTRY_H
#define ENCCHECK_SCANNER_NAME_ENTRY_H

#include "formats/core/verdict.h"
#include "platform/file_info.h"
#include "platform/folder.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// What an earlier run's report says of a file that a re-sweep (--since) may
// say again without opening it: the size and modification time it had, its
// verdict (regular or encrypted, with the kind and password answer) and its
// owner.
struct EarlierFile {
	FileStamp stamp;
	Classification classification;
	std::string owner; // empty where the report had none
};

struct NameEntry {
	// The path as printed and opened: its bytes as given or joined from the
	// argument (UTF-8 on Windows).
	std::string path;
	// Empty for a path to check; otherwise the reason it is reported as an
	// error without a check, such as "Permission denied" for a folder that
	// cannot be read or "not a regular file" for a FIFO named as an argument.
	std::string error;
	// The folder a walk found the name in, held open, and where the name
	// starts in `path`: the check opens the file relative to that folder,
	// never by its path, so a link swapped in is not followed. Null for a
	// root or a name from a list, opened by path as the user named it. The
	// walk and the checks in flight share the folder; the last one closes it.
	std::shared_ptr<const OpenFolder> folder;
	std::size_t leaf_at = 0;
	// Whether the path is a folder that the walk could not go into, so
	// that the counts tell folders from files.
	bool is_folder = false;
	// A file's size and modification time when its folder's listing gave
	// them (Windows), so that a re-sweep needs no request for them.
	std::optional<FileStamp> stamp;
	// With --since: what the earlier report says of this path, when it has
	// a record that may be said again if the size and time still match.
	std::optional<EarlierFile> earlier;
};

#endif
