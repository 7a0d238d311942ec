// The words of a reader's failure (formats/core/read_result.h): the reason of
// the damage, or the C library's words for the errno of a refused read.
// The readers record failures; the verdicts that call them say them here.
#ifndef ENCCHECK_FAILURE_TEXT_H
#define ENCCHECK_FAILURE_TEXT_H

#include "formats/core/read_result.h"
#include "formats/core/verdict.h"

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
	return error_of(ReadFailure::refusal(refused));
}

#endif
