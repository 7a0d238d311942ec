// The PDF kinds: what a document's encryption dictionary says of its
// security handler, its revision and its cipher, and the values a check of
// the standard handler's passwords works from.
#ifndef ENCCHECK_PDF_SECURITY_H
#define ENCCHECK_PDF_SECURITY_H

#include "formats/core/byte_source.h"
#include "formats/pdf/tokens.h"
#include "formats/core/kinds.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What an encryption dictionary and its trailer hold, as stored: strings
// are their bytes, escapes undone; numbers absent are 0 unless said.
struct PdfSecurity {
	// /Filter, the security handler ("Standard", "Adobe.PubSec"), and
	// /SubFilter; empty when absent.
	std::string filter;
	std::string sub_filter;
	// /V, the algorithm, and /R, the standard handler's revision.
	long long v = 0;
	long long r = 0;
	// /Length, the key's length in bits, 40 when absent; for V 4 and 5 the
	// crypt filter's /Length, taken as bytes when under 40 as writers put it.
	long long length = 40;
	// The key's length in bits as the file states it, which alone decides
	// the check of a password: /Length for V 1 to 3; for V 4 the crypt
	// filter's /Length (bytes when under 40), else the dictionary's, 128
	// for AESV2, whose cipher fixes it; 0 when the file states none.
	long long key_bits = 0;
	// The crypt filter method of /StmF (of /StrF when /StmF is /Identity):
	// "V2", "AESV2", "AESV3", "None", or "Identity"; "V2" for V 1 to 3,
	// whose cipher is RC4 without crypt filters.
	std::string method;
	// /O, /U, /OE, /UE, /Perms.
	std::string o, u, oe, ue, perms;
	// /P, the permission bits, its low 32 bits as stored (writers put it
	// signed or unsigned), so that it feeds a hash as four bytes.
	std::uint32_t p = 0;
	// /EncryptMetadata, true when absent.
	bool encrypt_metadata = true;
	// The first string of the trailer's /ID, empty when there is none.
	std::string id0;
	// Whether a /Recipients entry stands in the dictionary or a crypt
	// filter, as public-key handlers write.
	bool recipients = false;
};

// Returns what `encryption` (an encryption dictionary) and `trailer` (the
// trailer that names it) hold.
// Example: of qpdf's 256-bit output, filter "Standard", v 5, r 6, method
// "AESV3", o and u of 48 bytes each.
PdfSecurity pdf_security(const PdfObject &encryption, const PdfObject &trailer);

// Returns the kind that `s` says, by the key and not the revision:
// pdf-rc4-40 for revision 2, or 3 or 4 (the V2 method) with a key of 40
// bits stated; pdf-rc4-128 for revision 3, or 4 with the V2 method; pdf-aes-128 for revision 4 with
// AESV2; pdf-aes-256 for revision 5 or 6 with AESV3; pdf-pubsec for a
// public-key handler (Adobe.PubSec, a SubFilter adbe.pkcs7.*, recipients);
// pdf-unknown for any other handler or revision.
// Example: filter "Standard", r 4, method "AESV2" gives "pdf-aes-128".
const char *pdf_kind(const PdfSecurity &s);

// Returns the verdict on the PDF in `src`, whose first `head_len` bytes the
// caller has read into `head`: encrypted with its kind when the trailer has
// /Encrypt, regular when it does not, an error with its reason when the
// file is too damaged to tell or a read is refused (the C library's words
// for its errno, as Status::text gives them); when encrypted and `security` is given, what
// the encryption dictionary holds goes there, for a check of its passwords.
// Reads as read_pdf does.
// Example: a PDF qpdf encrypted with 128-bit AES gives encrypted,
// "pdf-aes-128"; one whose text says /Encrypt gives regular.
Classification classify_pdf(ByteSource &src, const unsigned char *head, std::size_t head_len,
			    PdfSecurity *security = nullptr);

#endif
