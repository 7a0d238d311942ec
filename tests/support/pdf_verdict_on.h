// The verdict of the PDF format on a file in memory, as classify hands it
// the file's head: the share of the tests of the PDF verdict and verifier.
#ifndef ENCCHECK_TEST_PDF_VERDICT_ON_H
#define ENCCHECK_TEST_PDF_VERDICT_ON_H

#include "formats/core/byte_source.h"
#include "formats/format_table.h"
#include "formats/pdf/verdict.h"

#include <algorithm>
#include <string>

// The scanner's verdict on the PDF `f`, with its password answer.
inline Classification pdf_verdict_on(const std::string &f)
{
	MemorySource src(f);
	return pdf_verdict(src, reinterpret_cast<const unsigned char *>(f.data()),
			   std::min(f.size(), classify_head_bytes));
}

#endif
