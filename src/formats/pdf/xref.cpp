// The PDF reader's cross-reference: startxref in the tail, the section it
// points at (a classic table and its trailer, or a cross-reference
// stream), the /Prev chain as far as a lookup needs, the entry of one
// object, and the search of the tail a damaged file falls back on.
#include "formats/pdf/reader_parts.h"

#include <algorithm>
#include <set>

namespace pdf_read {

bool Reader::section_after(std::string_view text, std::size_t from)
{
	for (const std::string_view word : {"xref", "trailer"})
		for (std::size_t at = text.find(word, from); at != std::string_view::npos;
		     at = text.find(word, at + 1))
			if (keyword_at(text, at, word))
				return true;
	const std::size_t x = text.find("/XRef", from);
	return x != std::string_view::npos &&
	       (x + 5 == text.size() || pdf_is_delimiter_or_space(text[x + 5]));
}

bool Reader::beyond_limits()
{
	failure_ = damaged("newest trailer nested too deep or too large to read");
	return false;
}

bool Reader::find_newest(Section &newest, bool &recovered)
{
	const std::uint64_t size = w_.size();
	bool incomplete = false;
	std::string_view tail;
	const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, tail_read));
	if (tail_len > 0 && !w_.get(size - tail_len, tail_len, tail, failure_))
		return false;
	const std::size_t at = tail.rfind("startxref");
	// A section after the last startxref is an update cut short: that
	// startxref is an older section's, and the search finds the newest.
	if (at != std::string_view::npos && !section_after(tail, at + 9)) {
		std::size_t pos = at + 9;
		pdf_skip_space(tail, pos);
		long long offset = 0;
		std::size_t digits = 0;
		for (; pos < tail.size() && digits < 18 && tail[pos] >= '0' && tail[pos] <= '9';
		     ++pos, ++digits)
			offset = offset * 10 + (tail[pos] - '0');
		if (digits > 0) {
			for (const std::uint64_t base : {base_, std::uint64_t{0}}) {
				std::uint64_t x;
				if (file_offset(offset, base, x)) {
					const Got g = read_section(x, newest);
					if (g == Got::failed)
						return false;
					if (g == Got::too_large)
						return beyond_limits();
					if (g == Got::ok && complete(newest.trailer)) {
						base_ = base;
						return true;
					}
					if (g == Got::ok)
						incomplete = true;
				}
				if (base_ == 0)
					break;
			}
		}
	}
	recovered = true;
	if (search(newest))
		return true;
	if (incomplete && failure_.is_damaged() && failure_.reason() == damaged("no cross-reference").reason())
		failure_ = damaged("trailer names no catalog");
	return false;
}

bool Reader::search(Section &found)
{
	const std::uint64_t size = w_.size();
	const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(size, fallback_window));
	const std::uint64_t start = size - len;
	std::string_view text;
	if (len > 0 && !w_.get(start, len, text, failure_))
		return false;
	bool have = false;
	if (!search_in(start, text, found, have))
		return false;
	if (!have && start > 0) {
		const std::string_view head = w_.in_memory(0);
		if (!search_in(0, head.substr(0, std::min<std::uint64_t>(head.size(), start)), found, have))
			return false;
	}
	if (!have)
		failure_ = damaged("no cross-reference");
	return have;
}

bool Reader::search_in(std::uint64_t start, std::string_view text, Section &found, bool &have)
{
	std::uint64_t best = 0;
	return last_trailer_in(start, text, found, have, best) &&
	       last_xref_stream_in(start, text, found, have, best);
}

bool Reader::last_trailer_in(std::uint64_t start, std::string_view text, Section &found, bool &have,
			     std::uint64_t &best)
{
	int tries = 0;
	for (std::size_t at = text.size(); tries < max_candidates && at > 0;) {
		at = text.rfind("trailer", at - 1);
		if (at == std::string_view::npos)
			break;
		if (!keyword_at(text, at, "trailer"))
			continue;
		++tries;
		Section s;
		// The table it ends, when "xref" stands before it and its
		// subsections lead here; else the trailer alone, which can
		// still lead along /Prev.
		std::size_t x = at;
		while (x > 0 && (x = text.rfind("xref", x - 1)) != std::string_view::npos &&
		       !keyword_at(text, x, "xref"))
			;
		if (x != std::string_view::npos && x < at) {
			const Got t = read_table(start + x, s);
			if (t == Got::failed)
				return false;
			if (t == Got::too_large)
				return beyond_limits();
			if (t == Got::ok && complete(s.trailer)) {
				found = std::move(s);
				best = start + at;
				have = true;
				break;
			}
		}
		s = Section{};
		s.offset = start + at;
		const Got g = parse_at(start + at + 7, [&](std::string_view t) {
			std::size_t pos = 0;
			return pdf_parse_object(t, pos, s.trailer);
		});
		if (g == Got::failed)
			return false;
		if (g == Got::too_large)
			return beyond_limits();
		if (g == Got::ok && complete(s.trailer)) {
			found = std::move(s);
			best = start + at;
			have = true;
			break;
		}
	}
	return true;
}

std::size_t Reader::object_header_before(std::string_view text, std::size_t at)
{
	const std::size_t low = at > xref_dictionary_reach ? at - xref_dictionary_reach : 0;
	std::size_t obj = std::string_view::npos;
	for (std::size_t p = at; p > low;) {
		p = text.rfind("obj", p - 1);
		if (p == std::string_view::npos || p < low)
			break;
		if (keyword_at(text, p, "obj")) {
			obj = p;
			break;
		}
	}
	if (obj == std::string_view::npos)
		return obj;
	// Back over "n g ".
	std::size_t h = obj;
	for (int fields = 0; fields < 2; ++fields) {
		while (h > 0 && pdf_is_space(text[h - 1]))
			--h;
		while (h > 0 && text[h - 1] >= '0' && text[h - 1] <= '9')
			--h;
	}
	return h;
}

bool Reader::last_xref_stream_in(std::uint64_t start, std::string_view text, Section &found, bool &have,
				 std::uint64_t best)
{
	int tries = 0;
	for (std::size_t at = text.size(); tries < max_candidates && at > 0;) {
		at = text.rfind("/XRef", at - 1);
		if (at == std::string_view::npos || (have && start + at < best))
			break;
		if (at + 5 < text.size() && !pdf_is_delimiter_or_space(text[at + 5]))
			continue;
		++tries;
		const std::size_t h = object_header_before(text, at);
		if (h == std::string_view::npos)
			continue;
		Section s;
		const Got g = read_stream_section(start + h, s);
		if (g == Got::failed)
			return false;
		if (g == Got::too_large)
			return beyond_limits();
		if (g == Got::ok && complete(s.trailer)) {
			found = std::move(s);
			have = true;
			break;
		}
	}
	return true;
}

Got Reader::read_section(std::uint64_t x, Section &s)
{
	bool classic = false;
	Got g = parse_at(x, [&](std::string_view text) {
		std::size_t pos = 0;
		std::string word;
		const PdfParse r = pdf_keyword(text, pos, word);
		classic = r == PdfParse::ok && word == "xref";
		return r == PdfParse::truncated ? r : PdfParse::ok;
	});
	if (g != Got::ok)
		return g;
	return classic ? read_table(x, s) : read_stream_section(x, s);
}

Got Reader::read_table(std::uint64_t x, Section &s)
{
	s = Section{};
	s.offset = x;
	std::uint64_t at = x;
	bool first = true;
	for (;;) {
		if (s.subsections.size() > max_subsections)
			return Got::bad;
		bool trailer = false;
		Subsection sub;
		std::uint64_t skip = 0;
		std::uint64_t start = at;
		// After a subsection, its last entry is read back first.
		const bool after_entries = !s.subsections.empty() && s.subsections.back().count > 0;
		if (after_entries)
			start = at - xref_entry_size;
		const Got g = parse_at(start, [&](std::string_view text) {
			std::size_t pos = 0;
			if (after_entries) {
				long long o, gen;
				std::string t;
				PdfParse r = pdf_unsigned(text, pos, o);
				if (r == PdfParse::ok)
					r = pdf_unsigned(text, pos, gen);
				if (r == PdfParse::ok)
					r = pdf_keyword(text, pos, t);
				if (r != PdfParse::ok)
					return r;
				if ((t != "n" && t != "f") || pos > xref_entry_size)
					return PdfParse::bad;
				pos = xref_entry_size;
			}
			std::string word;
			if (first) {
				PdfParse r = pdf_keyword(text, pos, word);
				if (r != PdfParse::ok)
					return r;
			}
			std::size_t p = pos;
			pdf_skip_space(text, p);
			if (keyword_at(text, p, "trailer")) {
				p += 7;
				trailer = true;
				return pdf_parse_object(text, p, s.trailer);
			}
			PdfParse r = pdf_unsigned(text, pos, sub.first);
			if (r == PdfParse::ok)
				r = pdf_unsigned(text, pos, sub.count);
			if (r != PdfParse::ok)
				return r;
			pdf_skip_space(text, pos);
			if (pos == text.size())
				return PdfParse::truncated;
			sub.entries = start + pos;
			return PdfParse::ok;
		});
		if (g != Got::ok)
			return g;
		first = false;
		if (trailer)
			return s.trailer.is(Type::dictionary) ? Got::ok : Got::bad;
		skip = static_cast<std::uint64_t>(sub.count) * xref_entry_size;
		if (sub.entries > w_.size() || skip > w_.size() - sub.entries)
			return Got::bad;
		s.subsections.push_back(sub);
		at = sub.entries + skip;
	}
}

Got Reader::read_stream_section(std::uint64_t x, Section &s)
{
	s = Section{};
	s.offset = x;
	s.stream = true;
	const Got g = read_stream_object(x, nullptr, s.trailer, s.data, s.data_len);
	if (g != Got::ok)
		return g;
	if (!s.trailer.get("Type") || !s.trailer.get("Type")->is_name("XRef"))
		return Got::bad;
	return Got::ok;
}

bool Reader::lookup(const Section &newest, long long number, Entry &e)
{
	std::set<std::uint64_t> visited{newest.offset};
	Section s = newest;
	for (int n = 0;; ++n) {
		if (!entry_in(s, number, e))
			return false;
		if (e.kind != Entry::Kind::none)
			return true;
		if (!s.stream) {
			const long long xs = s.trailer.integer_at("XRefStm", -1);
			std::uint64_t x;
			if (xs >= 0 && file_offset(xs, base_, x) && visited.insert(x).second) {
				Section hidden;
				const Got g = read_stream_section(x, hidden);
				if (g == Got::failed)
					return false;
				if (g == Got::ok && !entry_in(hidden, number, e))
					return false;
				if (e.kind != Entry::Kind::none)
					return true;
			}
		}
		const PdfObject *prev = s.trailer.get("Prev");
		if (prev == nullptr)
			return true;
		std::uint64_t x;
		if (!prev->is(Type::integer) || !file_offset(prev->number, base_, x)) {
			failure_ = damaged("/Prev outside the file");
			return false;
		}
		if (!visited.insert(x).second) {
			failure_ = damaged("cross-reference sections loop");
			return false;
		}
		if (n + 1 >= max_sections) {
			failure_ = damaged("more than " + std::to_string(max_sections) +
					   " cross-reference sections");
			return false;
		}
		const Got g = read_section(x, s);
		if (g == Got::failed)
			return false;
		if (g != Got::ok) {
			failure_ = damaged("/Prev leads to no cross-reference section");
			return false;
		}
	}
}

bool Reader::entry_in(const Section &s, long long number, Entry &e)
{
	e = Entry{};
	return s.stream ? stream_entry(s, number, e) : table_entry(s, number, e);
}

bool Reader::table_entry(const Section &s, long long number, Entry &e)
{
	// The newest subsection that lists the object counts.
	for (std::size_t k = s.subsections.size(); k-- > 0;) {
		const Subsection &sub = s.subsections[k];
		if (number < sub.first || number - sub.first >= sub.count)
			continue;
		const std::uint64_t at =
		    sub.entries + static_cast<std::uint64_t>(number - sub.first) * xref_entry_size;
		long long offset = 0, gen = 0;
		std::string t;
		const Got g = parse_at(at, [&](std::string_view text) {
			std::size_t pos = 0;
			PdfParse r = pdf_unsigned(text, pos, offset);
			if (r == PdfParse::ok)
				r = pdf_unsigned(text, pos, gen);
			if (r == PdfParse::ok)
				r = pdf_keyword(text, pos, t);
			return r;
		});
		if (g == Got::failed)
			return false;
		if (g == Got::ok && t == "n") {
			e.kind = Entry::Kind::at_offset;
			e.where = offset;
		}
		return true;
	}
	return true;
}

bool Reader::stream_row(const PdfObject &dict, long long number, long long (&widths)[3],
			long long &width, long long &row)
{
	const PdfObject *w = dict.get("W");
	if (w == nullptr || !w->is(Type::array) || w->items.size() < 3)
		return false;
	width = 0;
	for (int k = 0; k < 3; ++k) {
		const PdfObject &f = w->items[static_cast<std::size_t>(k)];
		if (!f.is(Type::integer) || f.number < 0 || f.number > max_field_width)
			return false;
		widths[k] = f.number;
		width += f.number;
	}
	if (width == 0)
		return false;
	row = -1;
	long long before = 0;
	const PdfObject *index = dict.get("Index");
	if (index != nullptr && index->is(Type::array)) {
		for (std::size_t k = 0; k + 1 < index->items.size(); k += 2) {
			const PdfObject &first = index->items[k], &count = index->items[k + 1];
			if (!first.is(Type::integer) || !count.is(Type::integer) || count.number < 0)
				return false;
			if (number >= first.number && number - first.number < count.number) {
				row = before + number - first.number;
				break;
			}
			before += count.number;
			if (before > static_cast<long long>(max_decoded))
				return false;
		}
	} else if (number >= 0 && number < dict.integer_at("Size", 0)) {
		row = number;
	}
	return row >= 0 && row <= static_cast<long long>(max_decoded) / width;
}

bool Reader::stream_entry(const Section &s, long long number, Entry &e)
{
	long long widths[3], width, row;
	if (!stream_row(s.trailer, number, widths, width, row))
		return true;
	std::string buf, bytes;
	PdfStreamDecoder d(decode_budget_, stream_input(s.data, s.data_len, buf));
	const std::string what = "cross-reference stream: ";
	if (const Status why = d.start(s.trailer); !why.ok())
		return stream_failed(d, what, why);
	bool short_of = false;
	if (const Status why = skip(d, static_cast<std::size_t>(row * width), short_of); !why.ok())
		return stream_failed(d, what, why);
	if (short_of)
		return true;
	if (const Status why = d.read(static_cast<std::size_t>(width), bytes); !why.ok())
		return stream_failed(d, what, why);
	if (bytes.size() < static_cast<std::size_t>(width))
		return true;
	unsigned long long fields[3] = {1, 0, 0};
	std::size_t p = 0;
	for (int k = 0; k < 3; ++k) {
		if (widths[k] == 0)
			continue;
		unsigned long long v = 0;
		for (long long b = 0; b < widths[k]; ++b)
			v = v << 8 | static_cast<unsigned char>(bytes[p++]);
		fields[k] = v;
	}
	if (fields[1] > static_cast<unsigned long long>(w_.size()) || fields[2] > (1ull << 40))
		return true;
	if (fields[0] == 1) {
		e.kind = Entry::Kind::at_offset;
		e.where = static_cast<long long>(fields[1]);
	} else if (fields[0] == 2) {
		e.kind = Entry::Kind::in_stream;
		e.where = static_cast<long long>(fields[1]);
		e.index = static_cast<long long>(fields[2]);
	}
	return true;
}

} // namespace pdf_read
