// The words of a reader's failure (formats/core/read_result.h): the reason of
// the damage, or the C library's words for the errno of a refused read.
// The readers record failures; the verdicts that call them say them here.
#ifndef ENCCHECK_FAILURE_TEXT_H
#define ENCCHECK_FAILURE_TEXT_H

#include "formats/core/read_result.h"
#include "formats/core/verdict.h"
#include "platform/status.h"

#include <string>

// Returns the words of `f`: its reason when damaged, what error_text
// (platform/error_text.h) says of its errno when refused.
// Example: failure_text(ReadFailure::refusal(EIO)) gives
// "Input/output error" on Linux.
std::string failure_text(const ReadFailure &f);

// Returns the verdict error for `f`, in failure_text's words.
inline Classification error_of(const ReadFailure &f)
{
	return error_of(failure_text(f));
}

// Returns the verdict error for the failure `s`, in its words.
// Example: error_of(Status::refused(EIO)).reason is "Input/output error" on
// Linux.
inline Classification error_of(const Status &s)
{
	return error_of(s.text());
}

#endif
