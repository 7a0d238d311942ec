// What the scanner's check of one name gives: the readers' verdict, and
// beside it what the platform tells of the file that was open.
#ifndef ENCCHECK_SCANNER_CHECK_RESULT_H
#define ENCCHECK_SCANNER_CHECK_RESULT_H

#include "formats/verdict.h"
#include "platform/file_info.h"

#include <cstdint>
#include <optional>

struct CheckResult {
	Classification classification;
	// The size, modification time and owner of the file, when it was
	// opened and the sink asked for them; empty otherwise.
	std::optional<FileInfo> info;
	// The bytes the check read from the file.
	std::uint64_t bytes_read = 0;
	// Whether the file was opened, and whether instead the verdict of an
	// earlier run was taken again (--since), the file being unchanged.
	bool opened = false;
	bool reused = false;
};

#endif
