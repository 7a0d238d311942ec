// The table of the archive formats that -z opens, each with the reader of
// its members (formats/core/members.h). A new archive format is one
// MemberReader in its format's folder and one row of the table
// (archive.cpp).
#ifndef ENCCHECK_ARCHIVE_H
#define ENCCHECK_ARCHIVE_H

#include "formats/core/byte_source.h"
#include "formats/core/members.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct ArchiveFormat {
	// Its name in a few words: "ZIP archive".
	const char *name;
	// The extension, lowercase and without its '.', that makes a file an
	// archive to look inside.
	std::string_view extension;
	// Whether the first `n` bytes of a file are this format's.
	bool (*signature)(const unsigned char *head, std::size_t n);
	// Returns the reader of the archive in `src`; it must not outlive it.
	std::unique_ptr<MemberReader> (*open)(ByteSource &src);
};

// Returns the archive formats that -z looks inside.
std::span<const ArchiveFormat> archive_formats();

// Returns the archive format of the file named `path` whose first `n`
// bytes are `head`: the row whose extension `path` ends in (after a '.',
// in any case) and whose signature the head has; nullptr for any other.
// Example: "a/B.ZIP" starting "PK\3\4" gives ZIP's row; "a.docx" nullptr.
const ArchiveFormat *archive_format_of(std::string_view path, const unsigned char *head,
				       std::size_t n);

// Returns whether `path` ends in the extension of an archive format, so
// that -z looks inside it when it is one by its head too.
// Example: "a/B.ZIP" gives true; "a.docx" false.
bool is_archive_name(std::string_view path);

#endif
