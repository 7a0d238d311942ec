// The objects of PDF's syntax as the PDF reader meets them in a trailer, a
// cross-reference stream's dictionary or an encryption dictionary, and the
// parser that reads them from bytes in memory.
#ifndef ENCCHECK_PDF_TOKENS_H
#define ENCCHECK_PDF_TOKENS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Deepest nesting of arrays and dictionaries the parser follows: an
// encryption dictionary nests three deep (/CF << /StdCF << >> >>), and no
// object the reader wants comes near this.
inline constexpr std::size_t pdf_max_depth = 32;

// Most objects, nested ones included, that one parse makes: the largest
// dictionary the reader wants holds a few dozen; this keeps the memory of a
// parse of a long run of numbers small.
inline constexpr std::size_t pdf_max_objects = 4096;

// One PDF object.
struct PdfObject {
	enum class Type {
		null,
		boolean,
		integer,
		real,
		string,
		name,
		array,
		dictionary,
		// n g R: `number` is n, `generation` is g.
		reference,
	};
	Type type = Type::null;
	// A boolean's value (0 or 1), an integer's, a reference's object number.
	long long number = 0;
	long long generation = 0;
	// A string's bytes, escapes undone; a name without its slash, #xx
	// escapes undone; a real number as written.
	std::string text;
	// An array's items; a dictionary's values, each beside its key.
	std::vector<PdfObject> items;
	std::vector<std::string> keys;

	bool is(Type t) const { return type == t; }
	bool is_name(std::string_view n) const { return type == Type::name && text == n; }

	// Returns a dictionary's value for `key` (a name without its slash), or
	// nullptr when it has none, holds null there, or is not a dictionary. Of
	// a key given twice the last counts.
	// Example: on << /R 4 /V null >>, get("R")->number is 4, get("V") is null.
	const PdfObject *get(std::string_view key) const;
	PdfObject *get(std::string_view key)
	{
		return const_cast<PdfObject *>(static_cast<const PdfObject &>(*this).get(key));
	}

	// Returns the integer at `key`, or `otherwise` when there is none.
	long long integer_at(std::string_view key, long long otherwise) const;
};

// What a parse gave.
enum class PdfParse {
	ok,
	// The bytes ended inside the object or right at its end, where more
	// bytes could have changed it: with more of the file it may parse.
	truncated,
	// Not an object: bad syntax.
	bad,
	// Past the parser's limits: nested deeper than pdf_max_depth, or more
	// than pdf_max_objects objects. It may well be an object, which the
	// reader cannot tell.
	too_large,
};

// Whether `c` is white space in PDF's syntax.
bool pdf_is_space(char c);

// Whether `c` ends a name, number or keyword: white space or a delimiter.
bool pdf_is_delimiter_or_space(char c);

// Moves `pos` past white space and comments in `text`.
void pdf_skip_space(std::string_view text, std::size_t &pos);

// Parses one object of `text` at `pos` (white space and comments before it
// skipped) into `out`, and moves `pos` past it. Integers followed by another
// and R make a reference. A keyword other than true, false or null is bad.
// Example: on "<< /Filter /Standard /O (a\\)b) >>" gives ok and a
// dictionary whose O is the string "a)b".
PdfParse pdf_parse_object(std::string_view text, std::size_t &pos, PdfObject &out);

// Reads the keyword (a run of regular characters) at `pos`, after white
// space, into `out` and moves `pos` past it; `out` is empty when a delimiter
// or the end comes first. Says truncated when the keyword reaches the end.
// Example: on "  trailer<<" gives "trailer", pos before "<<".
PdfParse pdf_keyword(std::string_view text, std::size_t &pos, std::string &out);

// Reads "n g obj" at `pos`, after white space, into `number` and
// `generation`, and moves `pos` past it.
// Example: on "12 0 obj\n<<" gives ok, 12, 0.
PdfParse pdf_object_header(std::string_view text, std::size_t &pos, long long &number,
			   long long &generation);

// Reads a non-negative integer of at most 18 digits at `pos`, after white
// space, and moves `pos` past it.
PdfParse pdf_unsigned(std::string_view text, std::size_t &pos, long long &out);

#endif
