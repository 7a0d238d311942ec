// What one reading of a file found beyond its verdict, handed on to the look
// inside archives so that it neither reads nor parses again what the verdict
// did: the archive's reader with its listing's place, the bytes it kept.
#ifndef ENCCHECK_FINDINGS_H
#define ENCCHECK_FINDINGS_H

#include "formats/core/members.h"

#include <memory>
#include <string_view>

class Findings {
public:
	virtual ~Findings() = default;

	// The extension, lowercase and without its '.', that names an archive
	// of this format ("zip", "7z"): the look inside takes a file of that
	// name alone, as it always has.
	virtual std::string_view archive_extension() const = 0;

	// Returns the members of the archive, over what the verdict read; the
	// reader must not outlive these findings nor the source they were
	// read from.
	virtual std::unique_ptr<MemberReader> members() = 0;
};

#endif
