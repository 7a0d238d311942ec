// PDF's syntax for the objects the PDF reader reads: white space and
// comments, names, numbers, strings, arrays, dictionaries and references.
#include "formats/pdf/tokens.h"

#include <array>

namespace {

using Type = PdfObject::Type;

// Keys a top-level dictionary makes room for at its start.
constexpr std::size_t dictionary_reserve = 16;

// The classes of a byte in PDF's syntax, one table lookup a byte: the
// parser asks of every byte it passes.
enum : unsigned char { space_class = 1, delimiter_class = 2 };

constexpr std::array<unsigned char, 256> byte_classes = [] {
	std::array<unsigned char, 256> t{};
	for (const char c : {' ', '\n', '\r', '\t', '\f', '\0'})
		t[static_cast<unsigned char>(c)] = space_class;
	for (const char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
		t[static_cast<unsigned char>(c)] = delimiter_class;
	return t;
}();

unsigned char byte_class(char c) { return byte_classes[static_cast<unsigned char>(c)]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// The value of `digits`, at most 18 decimal digits.
long long digits_value(std::string_view digits)
{
	long long v = 0;
	for (char c : digits)
		v = v * 10 + (c - '0');
	return v;
}

// The run of regular characters at `pos`.
std::string_view regular_run(std::string_view text, std::size_t pos)
{
	std::size_t end = pos;
	while (end < text.size() && !pdf_is_delimiter_or_space(text[end]))
		++end;
	return text.substr(pos, end - pos);
}

// Whether `t` is an integer as PDF writes one: a sign, then digits.
bool is_integer_text(std::string_view t)
{
	if (!t.empty() && (t[0] == '+' || t[0] == '-'))
		t.remove_prefix(1);
	if (t.empty())
		return false;
	for (char c : t)
		if (!is_digit(c))
			return false;
	return true;
}

// Whether `t` is a real number as PDF writes one: a sign, digits with one
// point among them, at least one digit.
bool is_real_text(std::string_view t)
{
	if (!t.empty() && (t[0] == '+' || t[0] == '-'))
		t.remove_prefix(1);
	bool digit = false, point = false;
	for (char c : t) {
		if (is_digit(c))
			digit = true;
		else if (c == '.' && !point)
			point = true;
		else
			return false;
	}
	return digit;
}

class Parser {
public:
	explicit Parser(std::string_view text) : text_(text) {}

	PdfParse object(std::size_t &pos, PdfObject &out, std::size_t depth)
	{
		if (++count_ > pdf_max_objects)
			return PdfParse::too_large;
		pdf_skip_space(text_, pos);
		if (pos >= text_.size())
			return PdfParse::truncated;
		const char c = text_[pos];
		switch (c) {
		case '/':
			return name(pos, out);
		case '(':
			return literal_string(pos, out);
		case '[':
			return array(pos, out, depth);
		case '<':
			if (pos + 1 >= text_.size())
				return PdfParse::truncated;
			if (text_[pos + 1] == '<')
				return dictionary(pos, out, depth);
			return hex_string(pos, out);
		case ')':
		case '>':
		case ']':
		case '{':
		case '}':
			return PdfParse::bad;
		default:
			return regular(pos, out);
		}
	}

private:
	PdfParse name(std::size_t &pos, PdfObject &out)
	{
		const PdfParse r = name_text(pos, out.text);
		if (r == PdfParse::ok)
			out.type = Type::name;
		return r;
	}

	// The name at `pos` into `to`, without its slash, #xx escapes undone.
	PdfParse name_text(std::size_t &pos, std::string &to)
	{
		const std::string_view raw = regular_run(text_, pos + 1);
		if (pos + 1 + raw.size() >= text_.size())
			return PdfParse::truncated;
		pos += 1 + raw.size();
		// Most names have no escape: one copy, no byte-by-byte appends.
		if (raw.find('#') == std::string_view::npos) {
			to.assign(raw);
			return PdfParse::ok;
		}
		to.clear();
		for (std::size_t i = 0; i < raw.size(); ++i) {
			// A # not followed by two hexadecimal digits stands for itself,
			// as older writers meant it.
			if (raw[i] == '#' && i + 2 < raw.size()) {
				const int hi = hex_value(raw[i + 1]);
				const int lo = hex_value(raw[i + 2]);
				if (hi >= 0 && lo >= 0) {
					to += static_cast<char>(hi << 4 | lo);
					i += 2;
					continue;
				}
			}
			to += raw[i];
		}
		return PdfParse::ok;
	}

	PdfParse literal_string(std::size_t &pos, PdfObject &out)
	{
		out.type = Type::string;
		out.text.clear();
		std::size_t i = pos + 1;
		std::size_t open = 1;
		while (i < text_.size()) {
			const char c = text_[i++];
			if (c == '(') {
				++open;
			} else if (c == ')') {
				if (--open == 0) {
					pos = i;
					return PdfParse::ok;
				}
			} else if (c == '\r') {
				// An end of line in the string, of whatever bytes, is one
				// line feed.
				if (i < text_.size() && text_[i] == '\n')
					++i;
				out.text += '\n';
				continue;
			} else if (c == '\\') {
				if (i >= text_.size())
					break;
				const char e = text_[i++];
				switch (e) {
				case 'n':
					out.text += '\n';
					break;
				case 'r':
					out.text += '\r';
					break;
				case 't':
					out.text += '\t';
					break;
				case 'b':
					out.text += '\b';
					break;
				case 'f':
					out.text += '\f';
					break;
				case '\r':
					// A backslash before an end of line joins the lines.
					if (i < text_.size() && text_[i] == '\n')
						++i;
					break;
				case '\n':
					break;
				default:
					if (e >= '0' && e <= '7') {
						unsigned v = static_cast<unsigned>(e - '0');
						for (int k = 0; k < 2 && i < text_.size() &&
								text_[i] >= '0' && text_[i] <= '7';
						     ++k)
							v = v * 8 + static_cast<unsigned>(text_[i++] - '0');
						out.text += static_cast<char>(v & 0xFF);
					} else {
						// \( \) \\ and any other: the character itself.
						out.text += e;
					}
				}
				continue;
			}
			out.text += c;
		}
		return PdfParse::truncated;
	}

	PdfParse hex_string(std::size_t &pos, PdfObject &out)
	{
		out.type = Type::string;
		const std::size_t end = text_.find('>', pos + 1);
		const std::string_view digits =
		    text_.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1);
		// Written in place, in room for every pair of digits, rather than
		// appended a byte at a time.
		out.text.resize((digits.size() + 1) / 2);
		std::size_t n = 0;
		int high = -1;
		for (const char c : digits) {
			if (pdf_is_space(c))
				continue;
			const int v = hex_value(c);
			if (v < 0)
				return PdfParse::bad;
			if (high < 0) {
				high = v;
			} else {
				out.text[n++] = static_cast<char>(high << 4 | v);
				high = -1;
			}
		}
		if (end == std::string_view::npos)
			return PdfParse::truncated;
		// An odd last digit is followed by 0.
		if (high >= 0)
			out.text[n++] = static_cast<char>(high << 4);
		out.text.resize(n);
		pos = end + 1;
		return PdfParse::ok;
	}

	PdfParse array(std::size_t &pos, PdfObject &out, std::size_t depth)
	{
		if (depth >= pdf_max_depth)
			return PdfParse::too_large;
		out.type = Type::array;
		out.items.clear();
		std::size_t i = pos + 1;
		for (;;) {
			pdf_skip_space(text_, i);
			if (i >= text_.size())
				return PdfParse::truncated;
			if (text_[i] == ']') {
				pos = i + 1;
				return PdfParse::ok;
			}
			// Parsed in place, not moved in: an item costs no copy.
			const PdfParse r = object(i, out.items.emplace_back(), depth + 1);
			if (r != PdfParse::ok) {
				out.items.pop_back();
				return r;
			}
		}
	}

	PdfParse dictionary(std::size_t &pos, PdfObject &out, std::size_t depth)
	{
		if (depth >= pdf_max_depth)
			return PdfParse::too_large;
		out.type = Type::dictionary;
		out.items.clear();
		out.keys.clear();
		// The dictionaries the reader wants (a trailer, an encryption
		// dictionary) hold a dozen keys or so: one allocation each, not a
		// growth by doubling. Nested ones grow as they need, which keeps
		// a file of many small dictionaries small.
		if (depth == 0) {
			out.items.reserve(dictionary_reserve);
			out.keys.reserve(dictionary_reserve);
		}
		std::size_t i = pos + 2;
		for (;;) {
			pdf_skip_space(text_, i);
			if (i >= text_.size())
				return PdfParse::truncated;
			if (text_[i] == '>') {
				if (i + 1 >= text_.size())
					return PdfParse::truncated;
				if (text_[i + 1] != '>')
					return PdfParse::bad;
				pos = i + 2;
				return PdfParse::ok;
			}
			if (text_[i] != '/')
				return PdfParse::bad;
			std::string key;
			PdfParse r = name_text(i, key);
			if (r != PdfParse::ok)
				return r;
			// The value parsed in place; keys and items stay as long as
			// each other whatever the parse gives.
			r = object(i, out.items.emplace_back(), depth + 1);
			if (r != PdfParse::ok) {
				out.items.pop_back();
				return r;
			}
			out.keys.push_back(std::move(key));
		}
	}

	// A number, a reference, true, false or null.
	PdfParse regular(std::size_t &pos, PdfObject &out)
	{
		const std::string_view word = regular_run(text_, pos);
		if (pos + word.size() >= text_.size())
			return PdfParse::truncated;
		if (word == "true" || word == "false") {
			out.type = Type::boolean;
			out.number = word == "true";
			pos += word.size();
			return PdfParse::ok;
		}
		if (word == "null") {
			out.type = Type::null;
			pos += word.size();
			return PdfParse::ok;
		}
		if (is_integer_text(word) && word.size() <= 18) {
			out.type = Type::integer;
			out.number = word[0] == '-'   ? -digits_value(word.substr(1))
				     : word[0] == '+' ? digits_value(word.substr(1))
						      : digits_value(word);
			pos += word.size();
			if (word[0] != '+' && word[0] != '-')
				return maybe_reference(pos, out);
			return PdfParse::ok;
		}
		if (is_integer_text(word) || is_real_text(word)) {
			// An integer too long for 64 bits is as good as a real here:
			// neither is an offset or a count the reader uses.
			out.type = Type::real;
			out.text = word;
			pos += word.size();
			return PdfParse::ok;
		}
		return PdfParse::bad;
	}

	// After the integer `out` ending at `pos`: makes it a reference when
	// another integer and R follow.
	PdfParse maybe_reference(std::size_t &pos, PdfObject &out)
	{
		std::size_t i = pos;
		pdf_skip_space(text_, i);
		if (i >= text_.size())
			return PdfParse::truncated;
		if (!is_digit(text_[i]))
			return PdfParse::ok;
		const std::string_view gen = regular_run(text_, i);
		if (i + gen.size() >= text_.size())
			return PdfParse::truncated;
		if (!is_integer_text(gen) || gen.size() > 18)
			return PdfParse::ok;
		i += gen.size();
		pdf_skip_space(text_, i);
		if (i >= text_.size())
			return PdfParse::truncated;
		if (text_[i] != 'R')
			return PdfParse::ok;
		if (i + 1 >= text_.size())
			return PdfParse::truncated;
		if (!pdf_is_delimiter_or_space(text_[i + 1]))
			return PdfParse::ok;
		out.type = Type::reference;
		out.generation = digits_value(gen);
		pos = i + 1;
		return PdfParse::ok;
	}

	std::string_view text_;
	std::size_t count_ = 0;
};

} // namespace

const PdfObject *PdfObject::get(std::string_view key) const
{
	if (type != Type::dictionary)
		return nullptr;
	for (std::size_t i = keys.size(); i-- > 0;)
		if (keys[i] == key)
			return items[i].type == Type::null ? nullptr : &items[i];
	return nullptr;
}

long long PdfObject::integer_at(std::string_view key, long long otherwise) const
{
	const PdfObject *v = get(key);
	return v != nullptr && v->type == Type::integer ? v->number : otherwise;
}

bool pdf_is_space(char c) { return byte_class(c) == space_class; }

bool pdf_is_delimiter_or_space(char c) { return byte_class(c) != 0; }

void pdf_skip_space(std::string_view text, std::size_t &pos)
{
	while (pos < text.size()) {
		if (pdf_is_space(text[pos])) {
			++pos;
		} else if (text[pos] == '%') {
			while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
				++pos;
		} else {
			return;
		}
	}
}

PdfParse pdf_parse_object(std::string_view text, std::size_t &pos, PdfObject &out)
{
	Parser p(text);
	std::size_t i = pos;
	const PdfParse r = p.object(i, out, 0);
	if (r == PdfParse::ok)
		pos = i;
	return r;
}

PdfParse pdf_keyword(std::string_view text, std::size_t &pos, std::string &out)
{
	std::size_t i = pos;
	pdf_skip_space(text, i);
	const std::string_view word = regular_run(text, i);
	if (i + word.size() >= text.size())
		return PdfParse::truncated;
	out = word;
	pos = i + word.size();
	return PdfParse::ok;
}

PdfParse pdf_unsigned(std::string_view text, std::size_t &pos, long long &out)
{
	std::size_t i = pos;
	pdf_skip_space(text, i);
	const std::string_view word = regular_run(text, i);
	if (i + word.size() >= text.size())
		return PdfParse::truncated;
	if (word.empty() || word.size() > 18)
		return PdfParse::bad;
	for (char c : word)
		if (!is_digit(c))
			return PdfParse::bad;
	out = digits_value(word);
	pos = i + word.size();
	return PdfParse::ok;
}

PdfParse pdf_object_header(std::string_view text, std::size_t &pos, long long &number,
			   long long &generation)
{
	std::size_t i = pos;
	PdfParse r = pdf_unsigned(text, i, number);
	if (r != PdfParse::ok)
		return r;
	r = pdf_unsigned(text, i, generation);
	if (r != PdfParse::ok)
		return r;
	std::string word;
	r = pdf_keyword(text, i, word);
	if (r != PdfParse::ok)
		return r;
	if (word != "obj")
		return PdfParse::bad;
	pos = i;
	return PdfParse::ok;
}
