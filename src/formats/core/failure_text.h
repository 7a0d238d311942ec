// The verdict error of a failure (platform/status.h), in its words: the
// readers record failures; the verdicts that call them give them here.
#ifndef ENCCHECK_FAILURE_TEXT_H
#define ENCCHECK_FAILURE_TEXT_H

#include "formats/core/verdict.h"
#include "platform/status.h"

// Returns the verdict error for the failure `s`, in its words.
// Example: error_of(Status::refused(EIO)).reason is "Input/output error" on
// Linux.
inline Classification error_of(const Status &s)
{
	return error_of(s.text());
}

#endif
