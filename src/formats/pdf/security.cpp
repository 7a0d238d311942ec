// The PDF kinds from the encryption dictionary: the handler, the revision
// and the crypt filters' method, and the values stored for a check of the
// standard handler's passwords.
#include "formats/pdf/security.h"

#include "formats/core/failure_text.h"
#include "formats/pdf/reader.h"

#include <string_view>
#include <utility>

namespace {

using Type = PdfObject::Type;

std::string string_at(const PdfObject &d, std::string_view key)
{
	const PdfObject *v = d.get(key);
	return v != nullptr && v->is(Type::string) ? v->text : std::string();
}

std::string name_at(const PdfObject &d, std::string_view key)
{
	const PdfObject *v = d.get(key);
	return v != nullptr && v->is(Type::name) ? v->text : std::string();
}

} // namespace

PdfSecurity pdf_security(const PdfObject &encryption, const PdfObject &trailer)
{
	PdfSecurity s;
	s.filter = name_at(encryption, "Filter");
	s.sub_filter = name_at(encryption, "SubFilter");
	s.v = encryption.integer_at("V", 0);
	s.r = encryption.integer_at("R", 0);
	s.length = encryption.integer_at("Length", 40);
	s.key_bits = encryption.integer_at("Length", 0);
	s.o = string_at(encryption, "O");
	s.u = string_at(encryption, "U");
	s.oe = string_at(encryption, "OE");
	s.ue = string_at(encryption, "UE");
	s.perms = string_at(encryption, "Perms");
	s.p = static_cast<std::uint32_t>(
	    static_cast<unsigned long long>(encryption.integer_at("P", 0)) & 0xFFFFFFFFu);
	if (const PdfObject *m = encryption.get("EncryptMetadata"); m && m->is(Type::boolean))
		s.encrypt_metadata = m->number != 0;
	if (const PdfObject *id = trailer.get("ID");
	    id && id->is(Type::array) && !id->items.empty() && id->items[0].is(Type::string))
		s.id0 = id->items[0].text;
	s.recipients = encryption.get("Recipients") != nullptr;

	const PdfObject *filters = encryption.get("CF");
	if (filters != nullptr && filters->is(Type::dictionary))
		for (const PdfObject &f : filters->items)
			if (f.is(Type::dictionary) && f.get("Recipients"))
				s.recipients = true;
	if (s.v < 4) {
		s.method = "V2";
		return s;
	}
	// The filter that streams use, else strings, else embedded files: the
	// first that is not /Identity, which stands for no encryption.
	s.method = "Identity";
	for (const char *key : {"StmF", "StrF", "EFF"}) {
		const std::string name = name_at(encryption, key);
		if (name.empty() || name == "Identity")
			continue;
		const PdfObject *f = filters != nullptr ? filters->get(name) : nullptr;
		if (f == nullptr || !f->is(Type::dictionary)) {
			// A filter named but not defined: nothing tells its method.
			s.method.clear();
			return s;
		}
		s.method = name_at(*f, "CFM");
		if (s.method.empty())
			s.method = "None";
		const long long len = f->integer_at("Length", 0);
		if (len > 0)
			s.length = s.key_bits = len < 40 ? len * 8 : len;
		// AES-128 has a key of 128 bits whatever a /Length says.
		if (s.method == "AESV2")
			s.key_bits = 128;
		return s;
	}
	return s;
}

const char *pdf_kind(const PdfSecurity &s)
{
	if (s.filter != "Standard") {
		if (s.filter == "Adobe.PubSec" || s.sub_filter.starts_with("adbe.pkcs7.") || s.recipients)
			return pdf_pubsec;
		return pdf_unknown;
	}
	switch (s.r) {
	case 2:
		return pdf_rc4_40;
	case 3:
		return s.key_bits == 40 ? pdf_rc4_40 : pdf_rc4_128;
	case 4:
		if (s.method == "V2")
			return s.key_bits == 40 ? pdf_rc4_40 : pdf_rc4_128;
		if (s.method == "AESV2")
			return pdf_aes_128;
		return pdf_unknown;
	case 5:
	case 6:
		return s.method == "AESV3" ? pdf_aes_256 : pdf_unknown;
	default:
		return pdf_unknown;
	}
}

Classification classify_pdf(ByteSource &src, const unsigned char *head, std::size_t head_len,
			    PdfSecurity *security)
{
	PdfDocument doc;
	if (!read_pdf(src, head, head_len, doc))
		return error_of(doc.failure);
	if (!doc.encrypted)
		return {};
	PdfSecurity s = pdf_security(doc.encryption, doc.trailer);
	const char *kind = pdf_kind(s);
	if (security != nullptr)
		*security = std::move(s);
	return encrypted_as(kind);
}
