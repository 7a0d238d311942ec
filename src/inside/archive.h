// The archive formats that -z looks inside, by the extension that names
// each; what their verdicts found (formats/core/findings.h) gives their
// members. A new archive format is a MemberReader in its format's folder,
// findings from its verdict that give it, and one row here (archive.cpp).
#ifndef ENCCHECK_ARCHIVE_H
#define ENCCHECK_ARCHIVE_H

#include "formats/core/findings.h"

#include <span>
#include <string_view>

struct ArchiveFormat {
	// Its name in a few words: "ZIP archive".
	const char *name;
	// The extension, lowercase and without its '.', that makes a file an
	// archive to look inside.
	std::string_view extension;
};

// Returns the archive formats that -z looks inside.
std::span<const ArchiveFormat> archive_formats();

// Returns whether `path` ends in the extension of an archive format, so
// that -z looks inside it when it is one by its head too.
// Example: "a/B.ZIP" gives true; "a.docx" false.
bool is_archive_name(std::string_view path);

// Returns whether the file named `path`, of which its verdict found
// `found`, is an archive to look inside: `found` is of a format of the
// table, and `path` ends in its extension (after a '.', in any case).
// Example: "a/B.ZIP" with a ZIP verdict's findings gives true; "a.7z"
// with them false.
bool is_archive_to_open(std::string_view path, const Findings &found);

#endif
