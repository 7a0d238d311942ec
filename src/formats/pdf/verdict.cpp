// The PDF's verdict with its password answer: classify_pdf's kind, then the
// standard security handler's check of the empty user password.
#include "formats/pdf/verdict.h"

#include "crypto/bank_checks.h"
#include "crypto/pdf_verifier.h"
#include "formats/core/kinds.h"
#include "formats/pdf/security.h"

#include <string>
#include <string_view>

namespace {

// Returns the bytes of `s`.
crypto::Bytes as_bytes(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

} // namespace

Classification pdf_verdict(ByteSource &src, const unsigned char *head, std::size_t head_len,
			   const VerdictContext &context)
{
	PdfSecurity s;
	Classification c = classify_pdf(src, head, head_len, &s);
	if (c.verdict != Classification::Verdict::encrypted)
		return c;
	// A public-key handler opens only with a recipient's private key: no
	// password, and none that a viewer tries by itself, stands for it.
	if (c.kind == std::string_view(pdf_pubsec))
		return with_password(std::move(c), Classification::Password::key);
	if (s.filter != "Standard")
		return c;
	PdfStandardValues values;
	values.r = s.r;
	values.key_bits = s.key_bits;
	values.o = as_bytes(s.o);
	values.u = as_bytes(s.u);
	values.p = s.p;
	values.encrypt_metadata = s.encrypt_metadata;
	values.id0 = as_bytes(s.id0);
	PasswordAnswer answer = pdf_password_need(values);
	// The empty password opens only the kinds whose viewers are known to
	// try it: a revision or cipher not told may match /U and still not
	// open, so the table of kinds, not /U alone, says a default answer.
	const EncryptionKind *row = find_kind(c.kind);
	if (answer.need == PasswordNeed::default_password &&
	    (row == nullptr || row->default_password == nullptr))
		answer = {};
	c = with_answer(std::move(c), answer);
	if (!bank_applies(c, context))
		return c;
	const BankAnswer a = pdf_bank(*context.bank, values);
	return with_bank_answer(std::move(c), a.opens, a.line);
}
