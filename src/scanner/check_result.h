// What the scanner's check of one name gives: the readers' verdict, and
// beside it what the platform tells of the file that was open.
#ifndef ENCCHECK_SCANNER_CHECK_RESULT_H
#define ENCCHECK_SCANNER_CHECK_RESULT_H

#include "formats/core/verdict.h"
#include "platform/file_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
	// For a member of an archive (-z): the names from the file down to it,
	// one a level, and its size unpacked; empty for the file itself.
	std::vector<std::string> member;
	std::uint64_t member_size = 0;
	// With -z, for a plain archive: the members checked, in its order, each
	// with `member` set, a nested archive's right after its own.
	std::vector<CheckResult> members;
	// The run's stop cut a derivation or the bank's tries short: this is
	// no verdict, and it is not written.
	bool cut_short = false;
};

#endif
