// The PDF reader's objects: one read at the offset its entry gives or
// from the object stream that holds it, and, when the cross-reference
// leads nowhere, found by its "n g obj" in the tail or the head.
#include "formats/pdf/reader_parts.h"

#include <algorithm>

namespace pdf_read {

Got Reader::object_at(std::uint64_t x, long long number, PdfObject &out)
{
	return parse_at(x, [&](std::string_view text) {
		std::size_t pos = 0;
		long long n, gen;
		const PdfParse r = pdf_object_header(text, pos, n, gen);
		if (r != PdfParse::ok)
			return r;
		if (n != number)
			return PdfParse::bad;
		return pdf_parse_object(text, pos, out);
	});
}

Got Reader::object_in_stream(const Section &newest, long long stream, long long index, long long number,
			     PdfObject &out)
{
	Entry se;
	if (!lookup(newest, stream, se))
		return Got::failed;
	std::uint64_t x;
	if (se.kind != Entry::Kind::at_offset || !file_offset(se.where, base_, x))
		return Got::bad;
	PdfObject dict;
	std::uint64_t data, data_len;
	const Got g = read_stream_object(x, &stream, dict, data, data_len);
	if (g != Got::ok)
		return g;
	const long long count = dict.integer_at("N", -1);
	const long long first = dict.integer_at("First", -1);
	if (!dict.get("Type") || !dict.get("Type")->is_name("ObjStm") || count < 0 || first < 0 ||
	    first > static_cast<long long>(max_object_bytes) || index >= count)
		return Got::bad;
	std::string buf, bytes;
	PdfStreamDecoder d(decode_budget_, stream_input(data, data_len, buf));
	Status why;
	const auto bad_stream = [&] {
		if (d.read_failed())
			return Got::failed;
		failure_ = damaged("object stream " + std::to_string(stream) + ": " + why.text());
		return Got::bad;
	};
	if (!(why = d.start(dict)).ok() || !(why = d.read(static_cast<std::size_t>(first), bytes)).ok())
		return bad_stream();
	const long long offset = offset_in_header(bytes, count, index, number);
	if (offset < 0 || offset > static_cast<long long>(max_decoded))
		return Got::bad;
	// Decoded up to the object and dropped, then the object alone kept.
	bool short_of = false;
	if (static_cast<long long>(bytes.size()) < first)
		return Got::bad;
	if (!(why = skip(d, static_cast<std::size_t>(offset), short_of)).ok())
		return bad_stream();
	if (short_of)
		return Got::bad;
	bytes.clear();
	if (!(why = d.read(max_object_bytes, bytes)).ok())
		return bad_stream();
	// Where the stream ended, so does the last object: a parse cut
	// short there is bad.
	if (bytes.size() < max_object_bytes)
		bytes += ' ';
	std::size_t p = 0;
	return pdf_parse_object(bytes, p, out) == PdfParse::ok ? Got::ok : Got::bad;
}

long long Reader::offset_in_header(const std::string &bytes, long long count, long long index,
				   long long number)
{
	const std::string header = bytes + " ";
	std::size_t pos = 0;
	long long offset = -1;
	for (long long k = 0; k < count; ++k) {
		long long n, off;
		if (pdf_unsigned(header, pos, n) != PdfParse::ok ||
		    pdf_unsigned(header, pos, off) != PdfParse::ok)
			break;
		if (n == number && k == index)
			return off;
		if (n == number && offset < 0)
			offset = off;
	}
	return offset;
}

bool Reader::resolve(const Section &newest, long long number, long long generation, PdfObject &out,
		     bool &recovered)
{
	// Damage on the way can still be saved by the search of the tail;
	// a failed read or the budget of reads cannot.
	Entry e;
	if (!lookup(newest, number, e) && !recoverable(failure_))
		return false;
	Got g = Got::bad;
	std::uint64_t x;
	if (e.kind == Entry::Kind::at_offset && file_offset(e.where, base_, x))
		g = object_at(x, number, out);
	else if (e.kind == Entry::Kind::in_stream)
		g = object_in_stream(newest, e.where, e.index, number, out);
	if (g == Got::ok)
		return true;
	if (g == Got::failed && !recoverable(failure_))
		return false;
	const Status lookup_failure = failure_;
	failure_ = {};
	recovered = true;
	if (search_object(number, generation, out))
		return true;
	if (failure_.ok() && !lookup_failure.ok())
		failure_ = lookup_failure;
	else if (failure_.ok())
		failure_ = damaged("encryption dictionary " + std::to_string(number) + " " +
				   std::to_string(generation) + " R not found");
	return false;
}

bool Reader::search_object(long long number, long long generation, PdfObject &out)
{
	const std::uint64_t size = w_.size();
	const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(size, fallback_window));
	std::string_view text;
	if (len > 0 && !w_.get(size - len, len, text, failure_))
		return false;
	const std::string header =
	    std::to_string(number) + " " + std::to_string(generation) + " obj";
	bool found = false;
	if (!object_in(size - len, text, header, number, out, found))
		return false;
	if (!found && size > len) {
		const std::string_view head = w_.in_memory(0);
		if (!object_in(0, head.substr(0, std::min<std::uint64_t>(head.size(), size - len)), header,
			       number, out, found))
			return false;
	}
	return found;
}

bool Reader::object_in(std::uint64_t start, std::string_view text, const std::string &header,
		       long long number, PdfObject &out, bool &found)
{
	int tries = 0;
	for (std::size_t at = text.size(); tries < max_candidates && at > 0; ++tries) {
		at = text.rfind(header, at - 1);
		if (at == std::string_view::npos)
			return true;
		if (at > 0 && !pdf_is_delimiter_or_space(text[at - 1]))
			continue;
		const Got g = object_at(start + at, number, out);
		if (g == Got::failed)
			return false;
		if (g == Got::ok) {
			found = true;
			return true;
		}
	}
	return true;
}

} // namespace pdf_read
