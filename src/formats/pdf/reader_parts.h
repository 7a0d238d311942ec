// The PDF reader's own parts, shared by the files it is split into by
// concern: the document and its encryption dictionary (reader.cpp), the window
// of bytes read (window.cpp), the cross-reference sections
// (xref.cpp), stream data (stream.cpp) and objects
// (objects.cpp). Nothing outside those files includes it.
#ifndef ENCCHECK_PDF_READER_H
#define ENCCHECK_PDF_READER_H

#include "formats/pdf/reader.h"
#include "formats/pdf/stream.h"
#include "platform/status.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_read {

using Type = PdfObject::Type;

// Bytes read from the end of the file first: startxref and the trailer,
// and with them, in a file of up to a few hundred objects, its
// cross-reference section and encryption dictionary too.
inline constexpr std::size_t tail_read = 16 * 1024;
// How far back from the end a file whose startxref leads nowhere is
// searched for its last trailer or cross-reference stream.
inline constexpr std::size_t fallback_window = 64 * 1024;
// Candidates of each sort (the trailer keyword, the name /XRef) that the
// search of the tail tries, the last ones first.
inline constexpr int max_candidates = 16;
// How far before a candidate /XRef the "n g obj" of its stream is looked
// for: the dictionary of a cross-reference stream is short.
inline constexpr std::size_t xref_dictionary_reach = 4096;
// Bytes read at first at the offset of an object or a section, and the most
// that one object, trailer or table header may take.
inline constexpr std::size_t object_read = 4096;
inline constexpr std::size_t max_object_bytes = 64 * 1024;
inline constexpr int max_reads = pdf_max_reads;
inline constexpr std::size_t max_read_bytes = pdf_max_read_bytes;
// Cross-reference sections one lookup follows along /Prev (and /XRefStm),
// and subsections of one classic table it walks.
inline constexpr int max_sections = 32;
inline constexpr std::size_t max_subsections = 1024;
// The most of a stream's data read, a piece of stream_read_piece at a
// time into a buffer of the stream's own, never kept; the most bytes read
// of one file in all, and the most decoded from all its streams.
inline constexpr std::size_t max_stream_read = max_read_bytes;
inline constexpr std::size_t stream_read_piece = 512 * 1024;
inline constexpr std::uint64_t max_bytes_read = 16u << 20;
inline constexpr std::size_t max_decoded = pdf_max_decoded;
// A classic cross-reference entry: "oooooooooo ggggg n" and a two-byte end
// of line.
inline constexpr std::size_t xref_entry_size = 20;
// Widest field of a cross-reference stream's entries, in bytes.
inline constexpr long long max_field_width = 8;
// References among an encryption dictionary's values (and the trailer's
// /ID) that are followed: a crypt filter, its /Length, /O, /U and such.
inline constexpr int max_indirect_values = 16;

// Returns the failure of a damaged PDF, "damaged PDF: " and `what`.
inline Status damaged(std::string_view what)
{
	return Status::damaged("damaged PDF: " + std::string(what));
}

// Whether `f` is damage that a search of the tail may still get past: not
// a refused read, nor a pass of the reader's budgets.
inline bool recoverable(const Status &f)
{
	return f.is_damaged() && f.reason().starts_with("damaged PDF:");
}

// Whether a trailer is whole: it names the catalog or the encryption. The
// last trailer of a linearized file names neither; its first one, near the
// head, is the whole one.
inline bool complete(const PdfObject &trailer)
{
	return trailer.is(PdfObject::Type::dictionary) &&
	       (trailer.get("Root") != nullptr || trailer.get("Encrypt") != nullptr);
}

// Whether `text` at `at` starts the keyword `word` standing alone.
inline bool keyword_at(std::string_view text, std::size_t at, std::string_view word)
{
	if (text.compare(at, word.size(), word) != 0)
		return false;
	if (at > 0 && !pdf_is_delimiter_or_space(text[at - 1]))
		return false;
	return at + word.size() == text.size() || pdf_is_delimiter_or_space(text[at + word.size()]);
}

// Bytes of the file at their offsets: the head, and whatever has been read,
// so that a range in memory costs no read (window.cpp).
class Window {
public:
	Window(ByteSource &src, const unsigned char *head, std::size_t head_len);

	std::uint64_t size() const { return size_; }

	// The bytes in memory from `offset` on: the longest run that one piece
	// holds, empty when none holds `offset`.
	std::string_view in_memory(std::uint64_t offset) const;

	// Points `out` at the bytes from `offset` (within the file) on, `n` of
	// them or up to the end of the file, reading them unless they are in
	// memory. Returns false with `failure` set when the read fails, comes
	// short or would pass the budget of reads.
	bool get(std::uint64_t offset, std::size_t n, std::string_view &out, Status &failure);

	// Points `out` at the `n` bytes from `offset` on (fewer at the end of
	// the file): those in memory, or else read into `buf`, which the caller
	// keeps as long as it needs them and the window does not. Returns false
	// as get does.
	bool read_into(std::uint64_t offset, std::size_t n, std::string &buf, std::string_view &out,
		       Status &failure);

private:
	// Counts a read of `n` bytes against the budgets; false with `failure`
	// set when it would pass one.
	bool within_budget(std::size_t n, Status &failure);

	// Reads `n` bytes at `offset` into `to`; false with `failure` set when
	// the read fails or comes short.
	bool read_exactly(std::uint64_t offset, char *to, std::size_t n, Status &failure);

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
// max_object_bytes), or the reader failed: a read refused or a budget
// passed, which failure_ holds.
enum class Got { ok, bad, too_large, failed };

// Reads one document, as read_pdf says; each group of its parts below is
// defined in the file its heading names.
class Reader {
public:
	Reader(ByteSource &src, const unsigned char *head, std::size_t head_len);

	// Fills `doc` as read_pdf says.
	bool read(PdfDocument &doc);

private:
	// reader.cpp: the encryption dictionary and its values.


	// Replaces the references among the values of dictionary `d`, and of
	// the dictionaries in it `depth` levels down, by the objects they name:
	// writers put /CF, a crypt filter, /O or /U in objects of their own.
	// `budget` counts the references left to follow. A reference that
	// leads nowhere stays, and the kind then tells what it can; returns
	// false only when a read fails or passes the reader's budget.
	bool resolve_values(const Section &newest, PdfObject &d, int depth, int &budget);

	// Replaces the reference `v` by the object it names, as resolve_values.
	bool resolve_value(const Section &newest, PdfObject &v, int &budget);

	// Puts failure_ (or, when none was set, "unreadable" damage) in
	// `doc`; returns false.
	bool fail(PdfDocument &doc);

	// The file offset of `offset` as the file states it, or false when that
	// lies outside the file.
	bool file_offset(long long offset, std::uint64_t base, std::uint64_t &out) const;

	// Runs `parse(text)` on the bytes from `offset` on: those in memory,
	// then object_read of them, then max_object_bytes, until it gives ok or
	// bad rather than truncated.
	template <class Parse> Got parse_at(std::uint64_t offset, Parse parse);

	// xref.cpp: the cross-reference sections and their entries.

	// Whether `text` holds from `from` on the start of a section: the
	// keyword xref or trailer, or the name /XRef.
	static bool section_after(std::string_view text, std::size_t from);

	// Fails for a trailer the reader cannot read whole: an older one must
	// not decide in its place.
	bool beyond_limits();

	// Finds the section that startxref points at or, when that leads
	// nowhere or to a trailer that is not whole, the last one in the tail
	// or else in the head.
	bool find_newest(Section &newest, bool &recovered);

	// The last whole trailer or cross-reference stream in the last
	// fallback_window bytes or, failing that, in the head already read.
	bool search(Section &found);

	// Looks in `text`, the bytes at file offset `start`, for the last whole
	// trailer or cross-reference stream; `have` says whether one was found.
	// Returns false when a read fails.
	bool search_in(std::uint64_t start, std::string_view text, Section &found, bool &have);

	// search_in's first step: the last whole trailer in `text`, with the
	// table before it when its subsections lead there; `best` is set to
	// the trailer's file offset when one is found.
	bool last_trailer_in(std::uint64_t start, std::string_view text, Section &found, bool &have,
			     std::uint64_t &best);

	// Returns where, in `text`, the "n g obj" nearest before `at` starts
	// (within xref_dictionary_reach), or npos when there is none.
	// Example: in "12 0 obj << /Type /XRef", at 18 gives 0.
	static std::size_t object_header_before(std::string_view text, std::size_t at);

	// search_in's second step: the last whole cross-reference stream in
	// `text`, unless a trailer was found after it (at `best`).
	bool last_xref_stream_in(std::uint64_t start, std::string_view text, Section &found, bool &have,
				 std::uint64_t best);

	// Reads the section at file offset `x`: "xref" and a table, or an
	// object that is a cross-reference stream.
	Got read_section(std::uint64_t x, Section &s);

	// Reads a classic table at `x`: its subsections, checked by the last
	// entry of each, then its trailer.
	Got read_table(std::uint64_t x, Section &s);

	// Reads a cross-reference stream at `x`: "n g obj", its dictionary,
	// where its data lies.
	Got read_stream_section(std::uint64_t x, Section &s);

	// Finds the entry of object `number` in `s`, in the stream its /XRefStm
	// names, then along /Prev. `visited` holds the sections seen.
	bool lookup(const Section &newest, long long number, Entry &e);

	// Finds the entry of object `number` in section `s` alone; e.kind is
	// none when the section has none in use. Returns false on a failed read
	// or a stream that does not decode.
	bool entry_in(const Section &s, long long number, Entry &e);

	// entry_in for a classic table: the entry at its place in the
	// subsection, 20 bytes each.
	bool table_entry(const Section &s, long long number, Entry &e);

	// The widths of the three fields of a cross-reference stream's entries
	// by its /W, and the row of object `number` by its /Index ([0 /Size]
	// when there is none). Returns false when the stream lists no such row.
	static bool stream_row(const PdfObject &dict, long long number, long long (&widths)[3],
			       long long &width, long long &row);

	// entry_in for a cross-reference stream: its data decoded up to the
	// object's row, fields as /W gives their widths.
	bool stream_entry(const Section &s, long long number, Entry &e);

	// stream.cpp: where a stream's data lies, and its input.

	// Reads at `x` an object "n g obj" that is a dictionary followed by a
	// stream, into `dict`, with where its data starts and its length; when
	// `number` is given, the object must be that one. The length is /Length
	// when that is a direct integer that leads to "endstream", else where
	// "endstream" is found.
	Got read_stream_object(std::uint64_t x, const long long *number, PdfObject &dict,
			       std::uint64_t &data, std::uint64_t &data_len);

	// Sets `data_len` to where "endstream" ends the stream data at `data`,
	// found within max_stream_read bytes, a piece at a time that is not
	// kept, its end of line not counted.
	Got find_endstream(std::uint64_t data, std::uint64_t &data_len);

	// Returns the input of the stream data at `data`, `len` bytes of it (at
	// most max_stream_read), read a piece at a time into `buf`.
	PdfStreamInput stream_input(std::uint64_t data, std::uint64_t len, std::string &buf);

	// Decodes and drops `n` bytes of `d`, a piece at a time. Returns ok, or
	// why not as PdfStreamDecoder::read says; `short_of` says whether the
	// data ended first.
	static Status skip(PdfStreamDecoder &d, std::size_t n, bool &short_of);

	// Returns false for a stream of the section that failed: a read, or
	// the data, for `why` (damage, in its words).
	bool stream_failed(const PdfStreamDecoder &d, const std::string &what, const Status &why);

	// objects.cpp: objects, by their entry or by a search.

	// Reads object `number` "n g obj" at file offset `x` into `out`.
	Got object_at(std::uint64_t x, long long number, PdfObject &out);

	// Reads object `number` from the object stream `stream`, where the
	// entry puts it at `index`.
	Got object_in_stream(const Section &newest, long long stream, long long index, long long number,
			     PdfObject &out);

	// Returns the offset (from /First) that the header of an object stream,
	// `header`, gives object `number`: the pair at the entry's `index`, or
	// else the first pair of the object; -1 when none.
	static long long offset_in_header(const std::string &bytes, long long count, long long index,
					  long long number);

	// Finds object `number` `generation` by the cross-reference, or failing
	// that by its "n g obj" in the tail.
	bool resolve(const Section &newest, long long number, long long generation, PdfObject &out,
		     bool &recovered);

	// Looks for the last "n g obj" of object `number` in the last
	// fallback_window bytes or else in the head already read, and reads
	// the object there.
	bool search_object(long long number, long long generation, PdfObject &out);

	// Looks in `text`, the bytes at file offset `start`, for the last
	// `header` ("n g obj") of object `number` that reads, into `out`.
	// Returns false when a read fails.
	bool object_in(std::uint64_t start, std::string_view text, const std::string &header,
		       long long number, PdfObject &out, bool &found);

	Window w_;
	std::uint64_t base_ = 0;
	Status failure_;
	std::size_t decode_budget_ = max_decoded;
};

template <class Parse> Got Reader::parse_at(std::uint64_t offset, Parse parse)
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

} // namespace pdf_read

#endif
