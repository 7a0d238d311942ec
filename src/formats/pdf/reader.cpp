// The PDF container: the entry points of the reader, which startxref, the
// cross-reference and the objects lead to the trailer that counts
// (xref.cpp, objects.cpp), and the encryption dictionary that
// trailer names, with the values it keeps in objects of their own.
#include "formats/pdf/reader.h"

#include "formats/pdf/reader_parts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace pdf_read {

Reader::Reader(ByteSource &src, const unsigned char *head, std::size_t head_len)
    : w_(src, head, head_len)
{
	const std::string_view h(reinterpret_cast<const char *>(head),
				 static_cast<std::size_t>(std::min<std::uint64_t>(head_len, w_.size())));
	// The header may stand past pdf_header_search in a file that ends
	// as a PDF, which the scanner reads too.
	const std::size_t at = h.find("%PDF-");
	// Offsets in a file with junk before its header count from the
	// header, as viewers take them.
	base_ = at == std::string_view::npos ? 0 : at;
}

bool Reader::read(PdfDocument &doc)
{
	Section newest;
	if (!find_newest(newest, doc.recovered))
		return fail(doc);
	// Not encrypted, the section is no longer needed: its trailer is
	// moved, not copied.
	if (newest.trailer.get("Encrypt") == nullptr) {
		doc.trailer = std::move(newest.trailer);
		return true;
	}
	doc.trailer = newest.trailer;
	const PdfObject *enc = doc.trailer.get("Encrypt");
	doc.encrypted = true;
	if (enc->is(Type::dictionary)) {
		doc.encryption = *enc;
	} else if (!enc->is(Type::reference)) {
		failure_ = damaged("/Encrypt is not a dictionary");
		return fail(doc);
	} else if (!resolve(newest, enc->number, enc->generation, doc.encryption, doc.recovered)) {
		return fail(doc);
	}
	// A reference to null is no encryption, as viewers take it.
	if (doc.encryption.is(Type::null)) {
		doc.encrypted = false;
		return true;
	}
	if (!doc.encryption.is(Type::dictionary)) {
		failure_ = damaged("/Encrypt is not a dictionary");
		return fail(doc);
	}
	int budget = max_indirect_values;
	if (!resolve_values(newest, doc.encryption, 2, budget))
		return fail(doc);
	if (PdfObject *id = doc.trailer.get("ID"); id != nullptr && id->is(Type::reference) &&
	    !resolve_value(newest, *id, budget))
		return fail(doc);
	// A dictionary without a security handler's name (a font's, an empty
	// one) encrypts nothing, and no viewer opens it as encrypted or plain.
	if (const PdfObject *filter = doc.encryption.get("Filter");
	    filter == nullptr || !filter->is(Type::name)) {
		failure_ = damaged("/Encrypt names no encryption dictionary (no /Filter)");
		return fail(doc);
	}
	return true;
}

bool Reader::resolve_values(const Section &newest, PdfObject &d, int depth, int &budget)
{
	for (PdfObject &v : d.items) {
		if (v.is(Type::reference) && !resolve_value(newest, v, budget))
			return false;
		if (depth > 0 && v.is(Type::dictionary) && !resolve_values(newest, v, depth - 1, budget))
			return false;
	}
	return true;
}

bool Reader::resolve_value(const Section &newest, PdfObject &v, int &budget)
{
	if (budget == 0)
		return true;
	--budget;
	PdfObject got;
	bool searched = false;
	if (resolve(newest, v.number, v.generation, got, searched)) {
		v = std::move(got);
		return true;
	}
	if (!recoverable(failure_))
		return false;
	failure_ = {};
	return true;
}

bool Reader::fail(PdfDocument &doc)
{
	doc.failure = !failure_.ok() ? failure_ : damaged("unreadable");
	return false;
}

bool Reader::file_offset(long long offset, std::uint64_t base, std::uint64_t &out) const
{
	if (offset < 0 || static_cast<std::uint64_t>(offset) >= w_.size() - std::min(base, w_.size()))
		return false;
	out = base + static_cast<std::uint64_t>(offset);
	return true;
}

} // namespace pdf_read

bool pdf_head(const unsigned char *head, std::size_t len)
{
	const std::string_view h(reinterpret_cast<const char *>(head),
				 std::min(len, pdf_header_search + 5));
	return h.find("%PDF-") != std::string_view::npos;
}

bool pdf_tail(const unsigned char *tail, std::size_t len)
{
	const std::size_t n = std::min(len, pdf_tail_bytes);
	const std::string_view t(reinterpret_cast<const char *>(tail) + (len - n), n);
	for (std::size_t at = t.rfind("startxref"); at != std::string_view::npos;
	     at = at == 0 ? std::string_view::npos : t.rfind("startxref", at - 1)) {
		if (!pdf_read::keyword_at(t, at, "startxref"))
			continue;
		std::size_t pos = at + 9;
		pdf_skip_space(t, pos);
		return pos < t.size() && t[pos] >= '0' && t[pos] <= '9';
	}
	return false;
}

bool pdf_ends_as_pdf(ByteSource &src, const unsigned char *head, std::size_t head_len)
{
	const std::uint64_t size = src.size();
	if (size <= head_len)
		return pdf_tail(head, static_cast<std::size_t>(size));
	unsigned char tail[pdf_tail_bytes];
	const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, pdf_tail_bytes));
	const long long got = src.read(size - n, tail, n);
	return got == static_cast<long long>(n) && pdf_tail(tail, n);
}

bool read_pdf(ByteSource &src, const unsigned char *head, std::size_t head_len, PdfDocument &doc)
{
	doc = PdfDocument{};
	pdf_read::Reader r(src, head, head_len);
	return r.read(doc);
}
