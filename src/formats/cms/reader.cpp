// The CMS reader: the file's first bytes taken into memory at once, a PEM
// block or a MIME body decoded from radix-64 where there is one, and the
// ContentInfo walked as BER (X.690 §8) as far as what it is encrypted to.
#include "formats/cms/reader.h"

#include "text/radix64.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The content types (RFC 5652 §3 to §6, RFC 5083 §1) by their OIDs'
// encoded bytes.
constexpr std::string_view pkcs7_prefix("\x2A\x86\x48\x86\xF7\x0D\x01\x07", 8);
constexpr std::string_view oid_data("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 9);
constexpr std::string_view oid_signed("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 9);
constexpr std::string_view oid_enveloped("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x03", 9);
constexpr std::string_view smime_prefix("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x01", 10);
constexpr std::string_view oid_auth_enveloped("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x01\x17", 11);

// The universal and context tags met here.
constexpr unsigned tag_integer = 0x02, tag_octets = 0x04, tag_oid = 0x06, tag_sequence = 0x30,
		   tag_set = 0x31, tag_octets_constructed = 0x24;
constexpr unsigned tag_context0 = 0xA0, tag_pwri = 0xA3;

std::string damage(std::string_view why)
{
	return "damaged CMS message: " + std::string(why);
}

// The bytes being read, and whether they are a part of the file cut by the
// reader's bound rather than all of it: a value that runs past them is
// then a bound reached, not damage.
struct Bytes {
	std::string_view all;
	bool cut = false;
};

// A cursor over BER values: one tag and length at a time.
class Ber {
public:
	Ber(std::string_view bytes, bool cut, Status *fail) : rest_(bytes), cut_(cut), fail_(fail) {}

	bool empty() const { return rest_.empty(); }

	// Reads the next value: its tag and its contents, which for a value of
	// indefinite length end at its end-of-contents. False with the failure
	// when it is cut short or malformed.
	bool next(unsigned *tag, std::string_view *contents, int depth = 0)
	{
		if (depth > 32)
			return failed(damage("its values nest too deep"));
		if (rest_.size() < 2)
			return short_();
		const auto *p = reinterpret_cast<const unsigned char *>(rest_.data());
		*tag = p[0];
		if ((p[0] & 0x1F) == 0x1F)
			return failed(damage("a value has a tag of several bytes"));
		std::size_t at = 2;
		std::uint64_t length = p[1];
		if (p[1] == 0x80) {
			// Indefinite: the contents are values up to two zero bytes.
			if ((p[0] & 0x20) == 0)
				return failed(damage("a primitive value has an indefinite length"));
			Ber inner(rest_.substr(2), cut_, fail_);
			for (;;) {
				if (inner.rest_.size() >= 2 && inner.rest_[0] == 0 && inner.rest_[1] == 0)
					break;
				unsigned t = 0;
				std::string_view c;
				if (!inner.next(&t, &c, depth + 1))
					return false;
			}
			const std::size_t used = rest_.size() - 2 - inner.rest_.size();
			*contents = rest_.substr(2, used);
			rest_ = inner.rest_.substr(2);
			return true;
		}
		if (p[1] > 0x80) {
			const std::size_t k = p[1] & 0x7Fu;
			if (k > 4)
				return failed(damage("a value's length takes more than 4 bytes"));
			if (rest_.size() < 2 + k)
				return short_();
			length = 0;
			for (std::size_t i = 0; i < k; ++i)
				length = length << 8 | p[2 + i];
			at = 2 + k;
		}
		if (length > rest_.size() - at) {
			// Past a cut the contents are what there is of them.
			if (!cut_)
				return short_();
			*contents = rest_.substr(at);
			rest_ = {};
			return true;
		}
		*contents = rest_.substr(at, static_cast<std::size_t>(length));
		rest_.remove_prefix(at + static_cast<std::size_t>(length));
		return true;
	}

	// Reads the next value, which must be of tag `want`.
	bool expect(unsigned want, std::string_view *contents)
	{
		unsigned tag = 0;
		if (!next(&tag, contents))
			return false;
		if (tag != want)
			return failed(damage("a value is not of the type its place asks"));
		return true;
	}

	// Peeks at the next value's tag; 0 at the end.
	unsigned peek() const { return rest_.empty() ? 0 : static_cast<unsigned char>(rest_[0]); }

private:
	bool short_()
	{
		return cut_ ? failed(Status::bound("CMS message's recipients lie past its first " +
						   std::to_string(cms_max_bytes >> 20) + " MiB"))
			    : failed(damage("it ends within a value"));
	}
	bool failed(const std::string &why) { return failed(Status::damaged(why)); }
	bool failed(Status s)
	{
		if (fail_->ok())
			*fail_ = std::move(s);
		return false;
	}

	std::string_view rest_;
	bool cut_;
	Status *fail_;
};

// The contents of an OCTET STRING, primitive or constructed of segments.
bool octets(unsigned tag, std::string_view contents, bool cut, Status *fail, std::string *out)
{
	if (tag == tag_octets) {
		out->append(contents);
		return true;
	}
	if (tag != tag_octets_constructed) {
		*fail = Status::damaged(damage("encapsulated content is no octet string"));
		return false;
	}
	Ber in(contents, cut, fail);
	while (!in.empty() && out->size() < cms_max_bytes) {
		unsigned t = 0;
		std::string_view c;
		if (!in.next(&t, &c) || !octets(t, c, cut, fail, out))
			return false;
	}
	return true;
}

CmsMessage read_mime(std::string_view text, bool cut, int depth, Status *fail);

// Whom the EnvelopedData or AuthEnvelopedData in `contents` is encrypted to
// (RFC 5652 §6.1, RFC 5083 §2.1): version, originator, then the recipients.
CmsMessage recipients(std::string_view contents, bool cut, Status *fail)
{
	Ber in(contents, cut, fail);
	std::string_view v;
	if (!in.expect(tag_integer, &v))
		return CmsMessage::none;
	if (in.peek() == tag_context0) {
		unsigned t = 0;
		if (!in.next(&t, &v))
			return CmsMessage::none;
	}
	std::string_view set;
	if (!in.expect(tag_set, &set))
		return CmsMessage::none;
	Ber each(set, cut, fail);
	bool any = false;
	while (!each.empty()) {
		unsigned t = 0;
		std::string_view r;
		if (!each.next(&t, &r))
			return CmsMessage::none;
		if (t == tag_pwri)
			return CmsMessage::to_password;
		any = true;
	}
	if (!any) {
		*fail = Status::damaged(damage("its enveloped data have no recipient"));
		return CmsMessage::none;
	}
	return CmsMessage::to_keys;
}

CmsMessage content_info(std::string_view der, bool cut, int depth, Status *fail);

// What the SignedData in `contents` signs (RFC 5652 §5.1): enveloped data,
// or mail that carries them, count; anything else is plain.
CmsMessage signed_content(std::string_view contents, bool cut, int depth, Status *fail)
{
	Ber in(contents, cut, fail);
	std::string_view v, algorithms, encapsulated;
	if (!in.expect(tag_integer, &v) || !in.expect(tag_set, &algorithms) ||
	    !in.expect(tag_sequence, &encapsulated))
		return CmsMessage::none;
	Ber e(encapsulated, cut, fail);
	std::string_view type;
	if (!e.expect(tag_oid, &type))
		return CmsMessage::none;
	if (e.empty() || (type != oid_enveloped && type != oid_auth_enveloped && type != oid_data))
		return CmsMessage::plain;
	std::string_view wrapped;
	if (!e.expect(tag_context0, &wrapped))
		return CmsMessage::none;
	Ber w(wrapped, cut, fail);
	unsigned t = 0;
	std::string_view c;
	std::string inner;
	if (!w.next(&t, &c) || !octets(t, c, cut, fail, &inner))
		return CmsMessage::none;
	if (type != oid_data)
		return recipients(inner, cut, fail);
	const CmsMessage m = read_mime(inner, cut, depth + 1, fail);
	return m == CmsMessage::none && fail->ok() ? CmsMessage::plain : m;
}

// What the ContentInfo in `der` says (RFC 5652 §3).
CmsMessage content_info(std::string_view der, bool cut, int depth, Status *fail)
{
	if (depth > cms_max_depth) {
		*fail = Status::bound("CMS message nests more than " + std::to_string(cms_max_depth) + " deep");
		return CmsMessage::none;
	}
	Ber outer(der, cut, fail);
	std::string_view info, type, explicit_content;
	if (!outer.expect(tag_sequence, &info))
		return CmsMessage::none;
	Ber in(info, cut, fail);
	if (!in.expect(tag_oid, &type))
		return CmsMessage::none;
	if (type != oid_enveloped && type != oid_auth_enveloped && type != oid_signed)
		return CmsMessage::plain;
	if (!in.expect(tag_context0, &explicit_content))
		return CmsMessage::none;
	Ber c(explicit_content, cut, fail);
	std::string_view body;
	if (!c.expect(tag_sequence, &body))
		return CmsMessage::none;
	return type == oid_signed ? signed_content(body, cut, depth, fail) : recipients(body, cut, fail);
}

// Returns the radix-64 text `text` decoded, its white space skipped, as far
// as a '=' pad or a line of '-'; false on a byte of neither.
bool radix64(std::string_view text, std::string *out)
{
	Radix64 r(true);
	for (const char ch : text)
		switch (r.take(ch, out)) {
		case Radix64::Took::data:
			break;
		case Radix64::Took::end:
			return true;
		case Radix64::Took::bad:
			return false;
		}
	return true;
}

char lower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s)
{
	std::string out(s);
	std::transform(out.begin(), out.end(), out.begin(), lower);
	return out;
}

// A MIME entity's header block and body (RFC 5322 §2.1, RFC 2045): the
// headers unfolded, split at the first empty line.
struct Entity {
	std::string content_type;
	std::string boundary;
	std::string encoding;
	std::string_view body;
	bool has_mime_version = false;
	// Whether an empty line ended the headers: without one the entity is
	// cut short in them.
	bool ended = false;
};

// The parameter `name` of the header value `value` ("boundary"), unquoted.
std::string parameter(std::string_view value, std::string_view name)
{
	const std::string low = lowered(value);
	for (std::size_t at = low.find(name); at != std::string::npos; at = low.find(name, at + 1)) {
		if (at > 0 && low[at - 1] != ';' && low[at - 1] != ' ' && low[at - 1] != '\t')
			continue;
		std::size_t v = at + name.size();
		while (v < value.size() && (value[v] == ' ' || value[v] == '\t'))
			++v;
		if (v >= value.size() || value[v] != '=')
			continue;
		++v;
		while (v < value.size() && (value[v] == ' ' || value[v] == '\t'))
			++v;
		if (v < value.size() && value[v] == '"') {
			const std::size_t end = value.find('"', v + 1);
			return std::string(value.substr(v + 1, end == std::string_view::npos ? end : end - v - 1));
		}
		const std::size_t end = value.find_first_of("; \t\r", v);
		return std::string(value.substr(v, end == std::string_view::npos ? end : end - v));
	}
	return {};
}

// Splits `text` into its headers and body; false when it has no header
// block at all.
bool entity_of(std::string_view text, Entity *e)
{
	std::size_t at = 0;
	std::string name, value;
	const auto flush = [&] {
		const std::string n = lowered(name);
		if (n == "content-type") {
			const std::size_t semi = value.find(';');
			std::string t = lowered(value.substr(0, semi));
			t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t'; }),
				t.end());
			e->content_type = t;
			e->boundary = parameter(value, "boundary");
		} else if (n == "content-transfer-encoding") {
			std::string t = lowered(value);
			t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
				t.end());
			e->encoding = t;
		} else if (n == "mime-version") {
			e->has_mime_version = true;
		}
		name.clear();
		value.clear();
	};
	bool any = false;
	while (at < text.size()) {
		std::size_t eol = text.find('\n', at);
		if (eol == std::string_view::npos)
			eol = text.size();
		std::string_view line = text.substr(at, eol - at);
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		at = eol + 1;
		if (line.empty()) {
			flush();
			e->body = at <= text.size() ? text.substr(at) : std::string_view{};
			e->ended = true;
			return any;
		}
		if (line[0] == ' ' || line[0] == '\t') {
			value.append(line);
			continue;
		}
		// An mbox file's "From " line stands before the headers.
		if (!any && line.substr(0, 5) == "From ")
			continue;
		const std::size_t colon = line.find(':');
		if (colon == std::string_view::npos || colon == 0)
			return false;
		flush();
		any = true;
		name = std::string(line.substr(0, colon));
		value = std::string(line.substr(colon + 1));
	}
	flush();
	e->body = {};
	return any;
}

// What the MIME entity `text` says: its own body when it is of type
// application/pkcs7-mime; the first part of a multipart one, which holds
// the message (the others are its attachments or its signature); none
// when it is no entity; plain otherwise.
CmsMessage read_mime(std::string_view text, bool cut, int depth, Status *fail)
{
	if (depth > cms_max_depth) {
		*fail = Status::bound("CMS message nests more than " + std::to_string(cms_max_depth) + " deep");
		return CmsMessage::none;
	}
	Entity e;
	// Mail says it is MIME: a text of headers that does not is none.
	if (!entity_of(text, &e) || (depth == 0 && !e.has_mime_version))
		return CmsMessage::none;
	// Headers cut short say nothing sure of the body's type.
	if (!e.ended) {
		if (cut)
			*fail = Status::bound("mail's headers run past its first " + std::to_string(cms_max_bytes >> 20) +
					      " MiB");
		else
			*fail = Status::damaged("damaged MIME message: it ends within its headers");
		return CmsMessage::none;
	}
	if (e.content_type == "application/pkcs7-mime" || e.content_type == "application/x-pkcs7-mime") {
		std::string der;
		if (e.encoding == "base64") {
			if (!radix64(e.body, &der)) {
				*fail = Status::damaged(damage("its body holds a byte that is no radix-64"));
				return CmsMessage::none;
			}
		} else {
			der.assign(e.body);
		}
		const CmsMessage m = content_info(der, cut, depth + 1, fail);
		if (m == CmsMessage::none && fail->ok())
			*fail = Status::damaged(damage("its body is no CMS message"));
		return m;
	}
	if (e.content_type.starts_with("multipart/") && !e.boundary.empty()) {
		const std::string open = "--" + e.boundary;
		std::size_t at = e.body.find(open);
		if (at == std::string_view::npos) {
			if (cut)
				return CmsMessage::plain;
			*fail = Status::damaged("damaged MIME message: a multipart body holds no part");
			return CmsMessage::none;
		}
		// A multipart body cut short may have lost parts, or the end of
		// the one read.
		if (!cut && e.body.find(open + "--", at) == std::string_view::npos) {
			*fail = Status::damaged("damaged MIME message: its multipart body is not closed");
			return CmsMessage::none;
		}
		at = e.body.find('\n', at);
		const std::string_view rest = at == std::string_view::npos ? std::string_view{} : e.body.substr(at + 1);
		const std::size_t end = rest.find("\n" + open);
		const std::string_view part = rest.substr(0, end);
		const CmsMessage m = read_mime(part, cut, depth + 1, fail);
		return m == CmsMessage::none && fail->ok() ? CmsMessage::plain : m;
	}
	return CmsMessage::plain;
}

// The PEM block's label that opens the `n` bytes at `text`, after white
// space: the radix-64 after its line.
bool pem_body(std::string_view text, std::string_view *body)
{
	const std::size_t start = text.find_first_not_of(" \t\r\n");
	if (start == std::string_view::npos)
		return false;
	const std::string_view rest = text.substr(start);
	for (const std::string_view open : {std::string_view("-----BEGIN PKCS7-----"), std::string_view("-----BEGIN CMS-----")})
		if (rest.substr(0, open.size()) == open) {
			*body = rest.substr(open.size());
			return true;
		}
	return false;
}

// Whether `der` opens with a ContentInfo's SEQUENCE and its content
// type's OID, of PKCS #7 or of S/MIME.
bool is_content_info(std::string_view der)
{
	if (der.size() < 4 || static_cast<unsigned char>(der[0]) != tag_sequence)
		return false;
	std::size_t at = 2;
	const auto len = static_cast<unsigned char>(der[1]);
	if (len > 0x84)
		return false;
	if (len > 0x80)
		at += len & 0x7Fu;
	if (der.size() < at + 2 || static_cast<unsigned char>(der[at]) != tag_oid)
		return false;
	const std::string_view oid = der.substr(at + 2, static_cast<unsigned char>(der[at + 1]));
	return oid.starts_with(pkcs7_prefix) || oid.starts_with(smime_prefix);
}

// Whether `text` starts as mail: header lines (after an mbox "From "
// line), two at least, up to an empty line or the end of `text`, which
// may cut the headers short; whether a MIME-Version is among them the
// reader tells.
bool is_mail(std::string_view text)
{
	int headers = 0;
	std::size_t at = 0;
	while (at < text.size()) {
		std::size_t eol = text.find('\n', at);
		const bool last = eol == std::string_view::npos;
		if (last)
			eol = text.size();
		std::string_view line = text.substr(at, eol - at);
		at = eol + 1;
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		if (line.empty())
			break;
		if (last)
			break;
		if (line[0] == ' ' || line[0] == '\t')
			continue;
		if (headers == 0 && line.substr(0, 5) == "From ")
			continue;
		const std::size_t colon = line.find(':');
		if (colon == std::string_view::npos || colon == 0 ||
		    line.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
			return false;
		++headers;
	}
	return headers >= 2;
}
} // namespace

bool is_cms_signature(const unsigned char *head, std::size_t n)
{
	const std::string_view text(reinterpret_cast<const char *>(head), n);
	std::string_view body;
	return is_content_info(text) || pem_body(text, &body) || is_mail(text);
}

namespace {

// Reads the message in `src`, whose first `n` bytes are at `head`, as far
// as its first `most` bytes: those past the head alone.
CmsMessage read_within(ByteSource &src, const unsigned char *head, std::size_t n, std::size_t most, Status *fail)
{
	const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(src.size(), most));
	const std::size_t known = std::min(n, want);
	std::string bytes(reinterpret_cast<const char *>(head), known);
	if (want > known) {
		bytes.resize(want);
		const long long got =
		    src.read(known, reinterpret_cast<unsigned char *>(bytes.data()) + known, want - known);
		if (got < 0) {
			*fail = Status::refused(read_error(got));
			return CmsMessage::none;
		}
		if (static_cast<std::size_t>(got) != want - known) {
			*fail = Status::damaged("file shrank while being checked");
			return CmsMessage::none;
		}
	}
	const bool cut = want < src.size();
	if (is_content_info(bytes))
		return content_info(bytes, cut, 0, fail);
	std::string_view body;
	if (pem_body(bytes, &body)) {
		std::string der;
		if (!radix64(body, &der)) {
			*fail = Status::damaged(damage("its PEM block holds a byte that is no radix-64"));
			return CmsMessage::none;
		}
		const CmsMessage m = content_info(der, cut, 0, fail);
		if (m == CmsMessage::none && fail->ok())
			*fail = Status::damaged(damage("its PEM block holds no CMS message"));
		return m;
	}
	return read_mime(bytes, cut, 0, fail);
}

} // namespace

CmsMessage read_cms(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail)
{
	// Most messages tell in their first bytes: the rest only when they do
	// not.
	constexpr std::size_t first = 64u << 10;
	const CmsMessage m = read_within(src, head, n, first, fail);
	if (!fail->is_bound() || src.size() <= first)
		return m;
	*fail = Status();
	return read_within(src, head, n, cms_max_bytes, fail);
}
