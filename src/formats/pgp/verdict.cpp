// The verdict on an OpenPGP message from what its reader finds.
#include "formats/pgp/verdict.h"

#include "formats/core/extensions.h"
#include "formats/core/failure_text.h"
#include "formats/core/kinds.h"
#include "formats/pgp/reader.h"
#include "text/ascii.h"

#include <string_view>

namespace {

// Whether `path` ends in an extension that OpenPGP's files are given.
bool pgp_name(std::string_view path)
{
	const std::size_t dot = path.rfind('.');
	if (dot == std::string_view::npos)
		return false;
	std::string ext(path.substr(dot + 1));
	for (char &c : ext)
		c = ascii_lower(c);
	return ext == "gpg" || ext == "pgp" || ext == "asc" || ext == "sig";
}

// Whether the `n` bytes at `head` open with a packet of literal or
// compressed data (tags 11 and 8, in either header format).
bool opens_with_data(const unsigned char *head, std::size_t n)
{
	if (n == 0 || (head[0] & 0x80) == 0)
		return false;
	const unsigned tag = (head[0] & 0x40) != 0 ? head[0] & 0x3Fu : (head[0] >> 2) & 0x0Fu;
	return tag == 8 || tag == 11;
}

} // namespace

Classification pgp_verdict(ByteSource &src, const unsigned char *head, std::size_t n,
			   const VerdictContext &context)
{
	Status fail;
	const PgpMessage m = read_pgp(src, head, n, &fail);
	if (!fail.ok())
		return error_of(fail);
	switch (m) {
	case PgpMessage::public_key:
		return with_password(encrypted_as(kind::pgp_public_key), Classification::Password::key);
	case PgpMessage::symmetric:
		return with_password(encrypted_as(kind::pgp_symmetric), Classification::Password::required);
	case PgpMessage::plain:
		if (opens_with_data(head, n) && !pgp_name(context.path))
			return unrecognized_as(unrecognized_format);
		return {};
	case PgpMessage::none:
		break;
	}
	return unrecognized_as(unrecognized_format);
}
