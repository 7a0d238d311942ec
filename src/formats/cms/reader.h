// The reader of CMS messages (RFC 5652) and of S/MIME mail (RFC 8551): a
// ContentInfo in DER or BER, bare or PEM, or the body of a MIME entity that
// carries one, read as far as the recipients of its enveloped data.
#ifndef ENCCHECK_CMS_READER_H
#define ENCCHECK_CMS_READER_H

#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <cstddef>
#include <string_view>

// The most bytes of a message that the reader takes into memory: its
// headers, and a ContentInfo as far as its recipients; and the most MIME
// entities nested, and parts of one multipart entity, that it walks.
constexpr std::size_t cms_max_bytes = 1u << 20;
constexpr int cms_max_depth = 4;
constexpr int cms_max_parts = 256;

// What a message says of its encryption.
enum class CmsMessage {
	// None of the forms read here.
	none,
	// Signed, or plain data, or mail with no enveloped part.
	plain,
	// Enveloped data that only a recipient's private key opens: every
	// recipient holds a key (transport, agreement, a key named by its
	// identifier, or another kind).
	to_keys,
	// Enveloped data with a password recipient (RFC 3211): a password
	// opens it.
	to_password,
};

// Returns whether the `n` bytes at `head` start as a CMS message: a DER or
// BER ContentInfo of a PKCS #7 or S/MIME content type, a PEM block
// "-----BEGIN PKCS7-----" or "-----BEGIN CMS-----", or mail (RFC 5322
// headers with a MIME-Version among them, before the first empty line).
// Example: the output of `openssl cms -encrypt -outform DER` gives true.
bool is_cms_signature(const unsigned char *head, std::size_t n);

// Returns what the message in `src`, whose first `n` bytes are at `head`,
// says (reading only what lies past them): for enveloped or authenticated
// enveloped data, whom it is encrypted to; for signed data, what it signs
// (enveloped data inside counts, and so does mail inside that carries
// it); for mail, what its body or any part of it of type
// application/pkcs7-mime holds. Sets `*fail` and returns none when the
// message is damaged or a read fails.
// Example: `openssl cms -encrypt -pwri_password PW` gives to_password.
CmsMessage read_cms(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail);

#endif
