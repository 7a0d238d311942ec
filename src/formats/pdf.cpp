// The PDF container: startxref in the tail, the cross-reference section it
// points at (a classic table and its trailer, or a cross-reference stream),
// the /Prev chain as far as a lookup needs, the object that holds the
// encryption dictionary, and the search of the tail a damaged file falls
// back on.
#include "formats/pdf.h"

#include "formats/pdf_stream.h"

#include "platform/error_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <set>
#include <string_view>
#include <vector>

namespace {

using Type = PdfObject::Type;

// Bytes read from the end of the file first: startxref and the trailer,
// and with them, in a file of up to a few hundred objects, its
// cross-reference section and encryption dictionary too.
constexpr std::size_t tail_read = 16 * 1024;
// How far back from the end a file whose startxref leads nowhere is
// searched for its last trailer or cross-reference stream.
constexpr std::size_t fallback_window = 64 * 1024;
// Candidates of each sort (the trailer keyword, the name /XRef) that the
// search of the tail tries, the last ones first.
constexpr int max_candidates = 16;
// How far before a candidate /XRef the "n g obj" of its stream is looked
// for: the dictionary of a cross-reference stream is short.
constexpr std::size_t xref_dictionary_reach = 4096;
// Bytes read at first at the offset of an object or a section, and the most
// that one object, trailer or table header may take.
constexpr std::size_t object_read = 4096;
constexpr std::size_t max_object_bytes = 64 * 1024;
constexpr int max_reads = pdf_max_reads;
constexpr std::size_t max_read_bytes = pdf_max_read_bytes;
// Cross-reference sections one lookup follows along /Prev (and /XRefStm),
// and subsections of one classic table it walks.
constexpr int max_sections = 32;
constexpr std::size_t max_subsections = 1024;
// The most of a stream's data read, a piece of stream_read_piece at a
// time into a buffer of the stream's own, never kept; the most bytes read
// of one file in all, and the most decoded from all its streams.
constexpr std::size_t max_stream_read = max_read_bytes;
constexpr std::size_t stream_read_piece = 512 * 1024;
constexpr std::uint64_t max_bytes_read = 16u << 20;
constexpr std::size_t max_decoded = pdf_max_decoded;
// A classic cross-reference entry: "oooooooooo ggggg n" and a two-byte end
// of line.
constexpr std::size_t xref_entry_size = 20;
// Widest field of a cross-reference stream's entries, in bytes.
constexpr long long max_field_width = 8;
// References among an encryption dictionary's values (and the trailer's
// /ID) that are followed: a crypt filter, its /Length, /O, /U and such.
constexpr int max_indirect_values = 16;

std::string damaged(std::string_view what) { return "damaged PDF: " + std::string(what); }

// Whether a trailer is whole: it names the catalog or the encryption. The
// last trailer of a linearized file names neither; its first one, near the
// head, is the whole one.
bool complete(const PdfObject &trailer)
{
	return trailer.is(PdfObject::Type::dictionary) &&
	       (trailer.get("Root") != nullptr || trailer.get("Encrypt") != nullptr);
}

// Bytes of the file at their offsets: the head, and whatever has been read,
// so that a range in memory costs no read.
class Window {
public:
	Window(ByteSource &src, const unsigned char *head, std::size_t head_len)
	    : src_(src), size_(src.size())
	{
		const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(head_len, size_));
		if (n > 0)
			pieces_.push_back({0, std::string_view(reinterpret_cast<const char *>(head), n), {}});
	}

	std::uint64_t size() const { return size_; }

	// The bytes in memory from `offset` on: the longest run that one piece
	// holds, empty when none holds `offset`.
	std::string_view in_memory(std::uint64_t offset) const
	{
		std::string_view best;
		for (const Piece &p : pieces_)
			if (offset >= p.offset && offset - p.offset < p.bytes.size()) {
				const std::string_view v =
				    p.bytes.substr(static_cast<std::size_t>(offset - p.offset));
				if (v.size() > best.size())
					best = v;
			}
		return best;
	}

	// Points `out` at the bytes from `offset` (within the file) on, `n` of
	// them or up to the end of the file, reading them unless they are in
	// memory. Returns false with `failure` set when the read fails, comes
	// short or would pass the budget of reads.
	bool get(std::uint64_t offset, std::size_t n, std::string_view &out, std::string &failure)
	{
		n = static_cast<std::size_t>(std::min<std::uint64_t>(
		    std::min(n, max_read_bytes), size_ - std::min(offset, size_)));
		const std::string_view have = in_memory(offset);
		if (have.size() >= n) {
			out = have.substr(0, n);
			return true;
		}
		if (!within_budget(n, failure))
			return false;
		Piece &p = pieces_.emplace_back();
		p.offset = offset;
		p.owned.resize(n);
		if (!read_exactly(offset, p.owned.data(), n, failure)) {
			pieces_.pop_back();
			return false;
		}
		p.bytes = p.owned;
		out = p.bytes;
		return true;
	}

	// Points `out` at the `n` bytes from `offset` on (fewer at the end of
	// the file): those in memory, or else read into `buf`, which the caller
	// keeps as long as it needs them and the window does not. Returns false
	// as get does.
	bool read_into(std::uint64_t offset, std::size_t n, std::string &buf, std::string_view &out,
		       std::string &failure)
	{
		n = static_cast<std::size_t>(std::min<std::uint64_t>(
		    std::min(n, max_read_bytes), size_ - std::min(offset, size_)));
		const std::string_view have = in_memory(offset);
		if (have.size() >= n) {
			out = have.substr(0, n);
			return true;
		}
		if (!within_budget(n, failure))
			return false;
		buf.resize(n);
		if (!read_exactly(offset, buf.data(), n, failure))
			return false;
		out = buf;
		return true;
	}

private:
	// Counts a read of `n` bytes against the budgets; false with `failure`
	// set when it would pass one.
	bool within_budget(std::size_t n, std::string &failure)
	{
		if (reads_ == max_reads) {
			failure = "PDF needs more than " + std::to_string(max_reads) + " reads to check";
			return false;
		}
		if (n > max_bytes_read - bytes_read_) {
			failure = "PDF needs more than " + std::to_string(max_bytes_read >> 20) +
				  " MiB read to check";
			return false;
		}
		++reads_;
		bytes_read_ += n;
		return true;
	}

	// Reads `n` bytes at `offset` into `to`; false with `failure` set when
	// the read fails or comes short.
	bool read_exactly(std::uint64_t offset, char *to, std::size_t n, std::string &failure)
	{
		const long long got = src_.read(offset, reinterpret_cast<unsigned char *>(to), n);
		if (got < 0) {
			failure = error_text(errno);
			return false;
		}
		if (static_cast<std::size_t>(got) != n) {
			failure = damaged("file shrank while being checked");
			return false;
		}
		return true;
	}

	struct Piece {
		std::uint64_t offset = 0;
		std::string_view bytes;
		std::string owned;
	};

	ByteSource &src_;
	std::uint64_t size_;
	int reads_ = 0;
	std::uint64_t bytes_read_ = 0;
	// A list, so that the bytes of a piece stay where they are.
	std::list<Piece> pieces_;
};

// One subsection of a classic table: `count` entries from object `first`,
// the first of them at file offset `entries`.
struct Subsection {
	long long first = 0;
	long long count = 0;
	std::uint64_t entries = 0;
};

// A cross-reference section: a classic table with its trailer, or a
// cross-reference stream, whose dictionary is the trailer.
struct Section {
	// Its file offset.
	std::uint64_t offset = 0;
	bool stream = false;
	PdfObject trailer;
	std::vector<Subsection> subsections;
	// Of a stream: where its data starts and how long it is.
	std::uint64_t data = 0;
	std::uint64_t data_len = 0;
};

// Where an object is, by a cross-reference entry.
struct Entry {
	enum class Kind { none, at_offset, in_stream } kind = Kind::none;
	// At an offset: the offset (from the header); in an object stream: the
	// stream's object number and the index in it.
	long long where = 0;
	long long index = 0;
};

// How a parse at an offset went: the object is there, it is not (bad
// syntax, cut short by the end of the file), it may be but is past the
// reader's limits (nested too deep, too many objects, larger than
// max_object_bytes), or a read failed.
enum class Got { ok, bad, too_large, failed };

// Whether `text` at `at` starts the keyword `word` standing alone.
bool keyword_at(std::string_view text, std::size_t at, std::string_view word)
{
	if (text.compare(at, word.size(), word) != 0)
		return false;
	if (at > 0 && !pdf_is_delimiter_or_space(text[at - 1]))
		return false;
	return at + word.size() == text.size() || pdf_is_delimiter_or_space(text[at + word.size()]);
}

class Reader {
public:
	Reader(ByteSource &src, const unsigned char *head, std::size_t head_len)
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

	// Fills `doc` as read_pdf says.
	bool read(PdfDocument &doc)
	{
		Section newest;
		if (!find_newest(newest, doc.recovered))
			return fail(doc);
		doc.trailer = newest.trailer;
		const PdfObject *enc = doc.trailer.get("Encrypt");
		if (enc == nullptr)
			return true;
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
		return true;
	}

private:
	// Replaces the references among the values of dictionary `d`, and of
	// the dictionaries in it `depth` levels down, by the objects they name:
	// writers put /CF, a crypt filter, /O or /U in objects of their own.
	// `budget` counts the references left to follow. A reference that
	// leads nowhere stays, and the kind then tells what it can; returns
	// false only when a read fails or passes the reader's budget.
	bool resolve_values(const Section &newest, PdfObject &d, int depth, int &budget)
	{
		for (PdfObject &v : d.items) {
			if (v.is(Type::reference) && !resolve_value(newest, v, budget))
				return false;
			if (depth > 0 && v.is(Type::dictionary) && !resolve_values(newest, v, depth - 1, budget))
				return false;
		}
		return true;
	}

	// Replaces the reference `v` by the object it names, as resolve_values.
	bool resolve_value(const Section &newest, PdfObject &v, int &budget)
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
		if (!failure_.starts_with("damaged PDF:"))
			return false;
		failure_.clear();
		return true;
	}

	bool fail(PdfDocument &doc)
	{
		doc.error = failure_.empty() ? damaged("unreadable") : failure_;
		return false;
	}

	// The file offset of `offset` as the file states it, or false when that
	// lies outside the file.
	bool file_offset(long long offset, std::uint64_t base, std::uint64_t &out) const
	{
		if (offset < 0 || static_cast<std::uint64_t>(offset) >= w_.size() - std::min(base, w_.size()))
			return false;
		out = base + static_cast<std::uint64_t>(offset);
		return true;
	}

	// Runs `parse(text)` on the bytes from `offset` on: those in memory,
	// then object_read of them, then max_object_bytes, until it gives ok or
	// bad rather than truncated.
	template <class Parse> Got parse_at(std::uint64_t offset, Parse parse)
	{
		std::string_view text = w_.in_memory(offset);
		for (const std::size_t n : {std::size_t{0}, object_read, max_object_bytes}) {
			if (n > 0) {
				if (n <= text.size())
					continue;
				if (!w_.get(offset, n, text, failure_))
					return Got::failed;
			}
			if (text.empty())
				continue;
			const PdfParse r = parse(text);
			if (r == PdfParse::ok)
				return Got::ok;
			if (r == PdfParse::too_large)
				return Got::too_large;
			if (r == PdfParse::bad || offset + text.size() >= w_.size())
				return Got::bad;
		}
		return Got::too_large;
	}

	// Whether `text` holds from `from` on the start of a section: the
	// keyword xref or trailer, or the name /XRef.
	static bool section_after(std::string_view text, std::size_t from)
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

	// Fails for a trailer the reader cannot read whole: an older one must
	// not decide in its place.
	bool beyond_limits()
	{
		failure_ = damaged("newest trailer nested too deep or too large to read");
		return false;
	}

	// Finds the section that startxref points at or, when that leads
	// nowhere or to a trailer that is not whole, the last one in the tail
	// or else in the head.
	bool find_newest(Section &newest, bool &recovered)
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
		if (incomplete && failure_ == damaged("no cross-reference"))
			failure_ = damaged("trailer names no catalog");
		return false;
	}

	// The last whole trailer or cross-reference stream in the last
	// fallback_window bytes or, failing that, in the head already read.
	bool search(Section &found)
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

	// Reads the section at file offset `x`: "xref" and a table, or an
	// object that is a cross-reference stream.
	Got read_section(std::uint64_t x, Section &s)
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

	// Reads a classic table at `x`: its subsections, checked by the last
	// entry of each, then its trailer.
	Got read_table(std::uint64_t x, Section &s)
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

	// Reads a cross-reference stream at `x`: "n g obj", its dictionary,
	// where its data lies.
	Got read_stream_section(std::uint64_t x, Section &s)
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

	// Reads at `x` an object "n g obj" that is a dictionary followed by a
	// stream, into `dict`, with where its data starts and its length; when
	// `number` is given, the object must be that one. The length is /Length
	// when that is a direct integer that leads to "endstream", else where
	// "endstream" is found.
	Got read_stream_object(std::uint64_t x, const long long *number, PdfObject &dict,
			       std::uint64_t &data, std::uint64_t &data_len)
	{
		Got g = parse_at(x, [&](std::string_view text) {
			std::size_t pos = 0;
			long long n, gen;
			PdfParse r = pdf_object_header(text, pos, n, gen);
			if (r != PdfParse::ok)
				return r;
			if (number != nullptr && n != *number)
				return PdfParse::bad;
			r = pdf_parse_object(text, pos, dict);
			if (r != PdfParse::ok)
				return r;
			if (!dict.is(Type::dictionary))
				return PdfParse::bad;
			std::string word;
			r = pdf_keyword(text, pos, word);
			if (r != PdfParse::ok)
				return r;
			if (word != "stream")
				return PdfParse::bad;
			// "stream" then CR LF or LF; a lone CR is taken too.
			if (pos < text.size() && text[pos] == '\r')
				++pos;
			if (pos < text.size() && text[pos] == '\n')
				++pos;
			data = x + pos;
			return PdfParse::ok;
		});
		if (g != Got::ok)
			return g;
		const std::uint64_t room = w_.size() - data;
		const long long length = dict.integer_at("Length", -1);
		if (length >= 0 && static_cast<std::uint64_t>(length) <= room) {
			std::string_view after;
			if (!w_.get(data + static_cast<std::uint64_t>(length), 32, after, failure_))
				return Got::failed;
			std::size_t p = 0;
			pdf_skip_space(after, p);
			if (after.substr(p).starts_with("endstream")) {
				data_len = static_cast<std::uint64_t>(length);
				return Got::ok;
			}
		}
		return find_endstream(data, data_len);
	}

	// Sets `data_len` to where "endstream" ends the stream data at `data`,
	// found within max_stream_read bytes, a piece at a time that is not
	// kept, its end of line not counted.
	Got find_endstream(std::uint64_t data, std::uint64_t &data_len)
	{
		static constexpr std::string_view word = "endstream";
		std::string buf, carry;
		for (std::uint64_t done = 0; done < max_stream_read && data + done < w_.size();) {
			std::string_view piece;
			if (!w_.read_into(data + done, stream_read_piece, buf, piece, failure_))
				return Got::failed;
			// The last bytes of the piece before, and the end of line
			// before the word, go along.
			const std::string text = carry + std::string(piece);
			const std::size_t end = text.find(word);
			if (end != std::string::npos) {
				std::size_t len = end;
				if (len > 0 && text[len - 1] == '\n')
					--len;
				if (len > 0 && text[len - 1] == '\r')
					--len;
				data_len = done - carry.size() + len;
				return Got::ok;
			}
			done += piece.size();
			carry = text.substr(text.size() - std::min(text.size(), word.size() + 1));
		}
		return Got::bad;
	}

	// Returns the input of the stream data at `data`, `len` bytes of it (at
	// most max_stream_read), read a piece at a time into `buf`.
	PdfStreamInput stream_input(std::uint64_t data, std::uint64_t len, std::string &buf)
	{
		len = std::min<std::uint64_t>(len, max_stream_read);
		return [this, data, len, &buf, done = std::uint64_t{0}](std::string_view &piece) mutable {
			const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len - done, stream_read_piece));
			piece = {};
			if (n == 0)
				return true;
			if (!w_.read_into(data + done, n, buf, piece, failure_))
				return false;
			done += piece.size();
			if (piece.empty())
				done = len;
			return true;
		};
	}

	// Looks in `text`, the bytes at file offset `start`, for the last whole
	// trailer or cross-reference stream; `have` says whether one was found.
	// Returns false when a read fails.
	bool search_in(std::uint64_t start, std::string_view text, Section &found, bool &have)
	{
		std::uint64_t best = 0;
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
		tries = 0;
		for (std::size_t at = text.size(); tries < max_candidates && at > 0;) {
			at = text.rfind("/XRef", at - 1);
			if (at == std::string_view::npos || (have && start + at < best))
				break;
			if (at + 5 < text.size() && !pdf_is_delimiter_or_space(text[at + 5]))
				continue;
			++tries;
			// The nearest "n g obj" before it.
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
				continue;
			// Back over "n g ".
			std::size_t h = obj;
			for (int fields = 0; fields < 2; ++fields) {
				while (h > 0 && pdf_is_space(text[h - 1]))
					--h;
				while (h > 0 && text[h - 1] >= '0' && text[h - 1] <= '9')
					--h;
			}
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

	// Finds the entry of object `number` in `s`, in the stream its /XRefStm
	// names, then along /Prev. `visited` holds the sections seen.
	bool lookup(const Section &newest, long long number, Entry &e)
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

	// Finds the entry of object `number` in section `s` alone; e.kind is
	// none when the section has none in use. Returns false on a failed read
	// or a stream that does not decode.
	bool entry_in(const Section &s, long long number, Entry &e)
	{
		e = Entry{};
		return s.stream ? stream_entry(s, number, e) : table_entry(s, number, e);
	}

	// entry_in for a classic table: the entry at its place in the
	// subsection, 20 bytes each.
	bool table_entry(const Section &s, long long number, Entry &e)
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

	// The widths of the three fields of a cross-reference stream's entries
	// by its /W, and the row of object `number` by its /Index ([0 /Size]
	// when there is none). Returns false when the stream lists no such row.
	static bool stream_row(const PdfObject &dict, long long number, long long (&widths)[3],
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

	// Decodes and drops `n` bytes of `d`, a piece at a time. Returns false
	// when the data does not decode (`why` set) or a read fails; `short_of`
	// says whether the data ended first.
	static bool skip(PdfStreamDecoder &d, std::size_t n, std::string &why, bool &short_of)
	{
		std::string bytes;
		short_of = false;
		for (std::size_t done = 0; done < n;) {
			bytes.clear();
			const std::size_t step = std::min<std::size_t>(n - done, pdf_stream_piece);
			if (!d.read(step, bytes, why))
				return false;
			if (bytes.size() < step) {
				short_of = true;
				return true;
			}
			done += step;
		}
		return true;
	}

	// Returns false for a stream of the section that failed: a read, or
	// the data with `why` (damage).
	bool stream_failed(const PdfStreamDecoder &d, const std::string &what, const std::string &why)
	{
		if (!d.read_failed())
			failure_ = damaged(what + why);
		return false;
	}

	// entry_in for a cross-reference stream: its data decoded up to the
	// object's row, fields as /W gives their widths.
	bool stream_entry(const Section &s, long long number, Entry &e)
	{
		long long widths[3], width, row;
		if (!stream_row(s.trailer, number, widths, width, row))
			return true;
		std::string buf, why, bytes;
		PdfStreamDecoder d(decode_budget_, stream_input(s.data, s.data_len, buf));
		const std::string what = "cross-reference stream: ";
		if (!d.start(s.trailer, why))
			return stream_failed(d, what, why);
		bool short_of = false;
		if (!skip(d, static_cast<std::size_t>(row * width), why, short_of))
			return stream_failed(d, what, why);
		if (short_of)
			return true;
		if (!d.read(static_cast<std::size_t>(width), bytes, why))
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

	// Reads object `number` "n g obj" at file offset `x` into `out`.
	Got object_at(std::uint64_t x, long long number, PdfObject &out)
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

	// Reads object `number` from the object stream `stream`, where the
	// entry puts it at `index`.
	Got object_in_stream(const Section &newest, long long stream, long long index, long long number,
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
		std::string buf, why, bytes;
		PdfStreamDecoder d(decode_budget_, stream_input(data, data_len, buf));
		const auto bad_stream = [&] {
			if (d.read_failed())
				return Got::failed;
			failure_ = damaged("object stream " + std::to_string(stream) + ": " + why);
			return Got::bad;
		};
		if (!d.start(dict, why) || !d.read(static_cast<std::size_t>(first), bytes, why))
			return bad_stream();
		const long long offset = offset_in_header(bytes, count, index, number);
		if (offset < 0 || offset > static_cast<long long>(max_decoded))
			return Got::bad;
		// Decoded up to the object and dropped, then the object alone kept.
		bool short_of = false;
		if (static_cast<long long>(bytes.size()) < first)
			return Got::bad;
		if (!skip(d, static_cast<std::size_t>(offset), why, short_of))
			return bad_stream();
		if (short_of)
			return Got::bad;
		bytes.clear();
		if (!d.read(max_object_bytes, bytes, why))
			return bad_stream();
		// Where the stream ended, so does the last object: a parse cut
		// short there is bad.
		if (bytes.size() < max_object_bytes)
			bytes += ' ';
		std::size_t p = 0;
		return pdf_parse_object(bytes, p, out) == PdfParse::ok ? Got::ok : Got::bad;
	}

	// Returns the offset (from /First) that the header of an object stream,
	// `header`, gives object `number`: the pair at the entry's `index`, or
	// else the first pair of the object; -1 when none.
	static long long offset_in_header(const std::string &bytes, long long count, long long index,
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

	// Finds object `number` `generation` by the cross-reference, or failing
	// that by its "n g obj" in the tail.
	bool resolve(const Section &newest, long long number, long long generation, PdfObject &out,
		     bool &recovered)
	{
		// Damage on the way can still be saved by the search of the tail;
		// a failed read or the budget of reads cannot.
		auto is_damage = [this] { return failure_.starts_with("damaged PDF:"); };
		Entry e;
		if (!lookup(newest, number, e) && !is_damage())
			return false;
		Got g = Got::bad;
		std::uint64_t x;
		if (e.kind == Entry::Kind::at_offset && file_offset(e.where, base_, x))
			g = object_at(x, number, out);
		else if (e.kind == Entry::Kind::in_stream)
			g = object_in_stream(newest, e.where, e.index, number, out);
		if (g == Got::ok)
			return true;
		if (g == Got::failed && !is_damage())
			return false;
		const std::string lookup_failure = failure_;
		failure_.clear();
		recovered = true;
		if (search_object(number, generation, out))
			return true;
		if (failure_.empty())
			failure_ = !lookup_failure.empty()
				       ? lookup_failure
				       : damaged("encryption dictionary " + std::to_string(number) + " " +
						 std::to_string(generation) + " R not found");
		return false;
	}

	// Looks for the last "n g obj" of object `number` in the last
	// fallback_window bytes or else in the head already read, and reads
	// the object there.
	bool search_object(long long number, long long generation, PdfObject &out)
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

	// Looks in `text`, the bytes at file offset `start`, for the last
	// `header` ("n g obj") of object `number` that reads, into `out`.
	// Returns false when a read fails.
	bool object_in(std::uint64_t start, std::string_view text, const std::string &header,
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

	Window w_;
	std::uint64_t base_ = 0;
	std::string failure_;
	std::size_t decode_budget_ = max_decoded;
};

} // namespace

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
		if (!keyword_at(t, at, "startxref"))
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
	Reader r(src, head, head_len);
	return r.read(doc);
}
