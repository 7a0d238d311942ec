// The OpenPGP message's verdict, a row of the table of formats
// (formats/format_table.h): what its first packets say turned into a kind.
#ifndef ENCCHECK_PGP_VERDICT_H
#define ENCCHECK_PGP_VERDICT_H

#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"

#include <cstddef>

// Returns the verdict on the OpenPGP message in `src` named `context.path`,
// whose first `n` bytes are at `head`: encrypted, kind "pgp-public-key",
// answer key, when its session key is encrypted to public keys alone;
// kind "pgp-symmetric", needing a password, when a passphrase opens it;
// regular for literal, compressed or signed content, a clear-signed text
// or a public key; an error naming the damage. A binary message that
// opens with literal or compressed data, whose first bytes prove little,
// is taken for one only under a name that says OpenPGP (.gpg, .pgp, .asc,
// .sig): any other is unrecognized, as classify says of a file of no
// format. The name never decides between the kinds: the packets do.
// Example: the output of `gpg -c` gives encrypted, kind "pgp-symmetric",
// password required.
Classification pgp_verdict(ByteSource &src, const unsigned char *head, std::size_t n,
			   const VerdictContext &context);

#endif
