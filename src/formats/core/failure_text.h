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

// Returns `c`, the verdict of a file that its bank's check read after the
// verdict, or the error of the read the source refused (errno `refused`,
// 0 for none): a bank that could not read what it needs cannot say that
// no password of it opens the file.
// Example: with_bank_reads(known, EIO) gives the error "Input/output
// error"; with_bank_reads(c, 0) gives `c`.
inline Classification with_bank_reads(Classification c, int refused)
{
	if (refused == 0 || c.verdict == Classification::Verdict::error)
		return c;
	return error_of(Status::refused(refused));
}

#endif
