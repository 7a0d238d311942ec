// The words of a reader's failure: the one place in formats/ that asks the
// platform's words for an errno.
#include "formats/core/failure_text.h"

#include "platform/error_text.h"

std::string failure_text(const ReadFailure &f)
{
	return f.refused() ? error_text(f.error_number) : f.reason;
}
