// The CMS and S/MIME message's verdict, a row of the table of formats
// (formats/format_table.h): what its reader finds turned into a kind.
#ifndef ENCCHECK_CMS_VERDICT_H
#define ENCCHECK_CMS_VERDICT_H

#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>

// Returns the verdict on the CMS message or mail in `src`, whose first `n`
// bytes are at `head`: encrypted, kind "cms-enveloped", answer key when
// every recipient holds a key, needing a password when one is a password
// recipient; regular for signed data and mail that carries no enveloped
// data; an error naming the damage; unrecognized, as classify says of a
// file of no format, for mail whose body is no MIME entity.
// Example: `openssl smime -encrypt` mail gives encrypted, kind
// "cms-enveloped", answer key.
Classification cms_verdict(ByteSource &src, const unsigned char *head, std::size_t n,
			   const VerdictContext &context);

#endif
