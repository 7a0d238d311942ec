// Fuzz target: the PDF tokenizer over any bytes. A parse stays inside its
// text and leaves its position alone unless it says ok; an object it
// parses is the same from the bytes it took alone, and written back out
// plainly it parses again to the same object.
#include "formats/pdf/tokens.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Type = PdfObject::Type;

void require(bool ok)
{
	if (!ok)
		std::abort();
}

// `o` as PDF, plainly: names with every byte but letters and digits
// escaped, strings in hexadecimal.
std::string write(const PdfObject &o)
{
	static const char digits[] = "0123456789abcdef";
	std::string s;
	switch (o.type) {
	case Type::null:
		return "null";
	case Type::boolean:
		return o.number ? "true" : "false";
	case Type::integer:
		return std::to_string(o.number);
	case Type::real:
		return o.text;
	case Type::reference:
		return std::to_string(o.number) + " " + std::to_string(o.generation) + " R";
	case Type::name:
		s = "/";
		for (char ch : o.text) {
			const auto c = static_cast<unsigned char>(ch);
			if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
				s += ch;
			else
				s += std::string("#") + digits[c >> 4] + digits[c & 15];
		}
		return s;
	case Type::string:
		s = "<";
		for (char ch : o.text) {
			const auto c = static_cast<unsigned char>(ch);
			s += digits[c >> 4];
			s += digits[c & 15];
		}
		return s + ">";
	case Type::array:
		s = "[";
		for (const PdfObject &i : o.items)
			s += write(i) + " ";
		return s + "]";
	case Type::dictionary:
		s = "<<";
		for (std::size_t i = 0; i < o.items.size(); ++i) {
			PdfObject key;
			key.type = Type::name;
			key.text = o.keys[i];
			s += write(key) + " " + write(o.items[i]) + " ";
		}
		return s + ">>";
	}
	return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	PdfObject o;
	std::size_t pos = 0;
	const PdfParse r = pdf_parse_object(text, pos, o);
	if (r != PdfParse::ok) {
		require(pos == 0);
		return 0;
	}
	require(pos > 0 && pos <= text.size());
	// The object from the bytes it took, with an end after them, is the same.
	PdfObject again;
	std::size_t p = 0;
	// A closing bracket ends a number and is no part of a reference.
	const std::string taken = text.substr(0, pos) + " ]";
	require(pdf_parse_object(taken, p, again) == PdfParse::ok);
	const std::string written = write(o);
	require(write(again) == written);
	// Written out, it parses back to what it was.
	PdfObject back;
	p = 0;
	require(pdf_parse_object(written + " ]", p, back) == PdfParse::ok);
	require(write(back) == written);
	return 0;
}
