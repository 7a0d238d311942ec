// The PDF reader's streams: where an object's stream data lies (by its
// /Length when that holds, else by "endstream"), and the input that reads
// it a piece at a time for PdfStreamDecoder.
#include "formats/pdf_reader.h"

#include <algorithm>

namespace pdf_read {

Got Reader::read_stream_object(std::uint64_t x, const long long *number, PdfObject &dict,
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

Got Reader::find_endstream(std::uint64_t data, std::uint64_t &data_len)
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

PdfStreamInput Reader::stream_input(std::uint64_t data, std::uint64_t len, std::string &buf)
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

bool Reader::skip(PdfStreamDecoder &d, std::size_t n, std::string &why, bool &short_of)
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

bool Reader::stream_failed(const PdfStreamDecoder &d, const std::string &what, const std::string &why)
{
	if (!d.read_failed())
		failure_ = damaged(what + why);
	return false;
}

} // namespace pdf_read
