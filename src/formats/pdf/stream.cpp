// The PDF reader's streams: the decoder of their data (stream.h),
// where an object's stream data lies (by its /Length when that holds, else
// by "endstream"), and the input that reads it a piece at a time for the
// decoder.
#include "formats/pdf/stream.h"

#include "formats/pdf/reader_parts.h"

#include <algorithm>
#include <cstdlib>
#include <string>

Status PdfStreamDecoder::start(const PdfObject &dict)
{
	const PdfObject *filter = dict.get("Filter");
	const PdfObject *parms = dict.get("DecodeParms");
	if (filter != nullptr && filter->is(PdfObject::Type::array)) {
		if (filter->items.size() > 1)
			return Status::unsupported("more than one filter on a stream");
		filter = filter->items.empty() ? nullptr : &filter->items[0];
		if (parms != nullptr && parms->is(PdfObject::Type::array))
			parms = parms->items.empty() ? nullptr : &parms->items[0];
	}
	if (filter != nullptr) {
		if (!filter->is_name("FlateDecode") && !filter->is_name("Fl"))
			return Status::unsupported(
			    "stream filter " +
			    (filter->is(PdfObject::Type::name) ? filter->text : std::string("not a name")) +
			    " not decoded");
		if (inflateInit(&z_) != Z_OK)
			return Status::system_words("out of memory");
		flate_ = true;
	}
	if (parms == nullptr || !parms->is(PdfObject::Type::dictionary))
		return {};
	const long long predictor = parms->integer_at("Predictor", 1);
	if (predictor == 1)
		return {};
	if (predictor < 10 || predictor > 15)
		return Status::unsupported("stream predictor " + std::to_string(predictor) + " not decoded");
	const long long colors = parms->integer_at("Colors", 1);
	const long long bits = parms->integer_at("BitsPerComponent", 8);
	const long long columns = parms->integer_at("Columns", 1);
	if (colors < 1 || colors > 4 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
	    columns < 1 || columns > pdf_max_predictor_row ||
	    (columns * colors * bits + 7) / 8 > pdf_max_predictor_row)
		return Status::damaged("bad stream predictor parameters");
	predictor_ = true;
	row_len_ = static_cast<std::size_t>((columns * colors * bits + 7) / 8);
	bpp_ = static_cast<std::size_t>(std::max<long long>(1, colors * bits / 8));
	prev_.assign(row_len_, '\0');
	row_pos_ = row_len_;
	return {};
}

Status PdfStreamDecoder::read(std::size_t n, std::string &out)
{
	if (read_failed_)
		return input_failure_;
	if (n > budget_)
		return Status::bound("streams decode to more than " + std::to_string(pdf_max_decoded >> 20) + " MiB");
	budget_ -= n;
	if (!predictor_)
		return raw(n, out);
	while (n > 0) {
		bool row = true;
		if (row_pos_ == row_len_) {
			const Status s = next_row(&row);
			// A read that failed within a row ends the data here; the
			// next read says it failed.
			if (!s.ok())
				return read_failed_ ? Status() : s;
			if (!row)
				return {};
		}
		const std::size_t take = std::min(n, row_len_ - row_pos_);
		out.append(prev_, row_pos_, take);
		row_pos_ += take;
		n -= take;
	}
	return {};
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 warns falsely of overlap in std::string's own resize (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

Status PdfStreamDecoder::raw(std::size_t n, std::string &out)
{
	while (n > 0 && !ended_) {
		if (piece_.empty())
			if (Status s = refill(); !s.ok())
				return s;
		if (ended_)
			break;
		const std::size_t step = std::min(n, pdf_stream_piece);
		std::size_t got = 0;
		if (!flate_)
			got = copy_into(step, out);
		else if (Status s = inflate_into(step, out, &got); !s.ok())
			return s;
		n -= got;
	}
	return {};
}

Status PdfStreamDecoder::refill()
{
	std::string_view next;
	if (Status s = input_(next); !s.ok()) {
		read_failed_ = true;
		input_failure_ = s;
		return s;
	}
	if (next.empty() && !flate_)
		ended_ = true;
	piece_ = next;
	if (flate_) {
		z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece_.data()));
		z_.avail_in = static_cast<uInt>(piece_.size());
		input_ended_ = next.empty();
	}
	return {};
}

std::size_t PdfStreamDecoder::copy_into(std::size_t n, std::string &out)
{
	const std::size_t take = std::min(n, piece_.size());
	out.append(piece_.data(), take);
	piece_.remove_prefix(take);
	return take;
}

Status PdfStreamDecoder::inflate_into(std::size_t n, std::string &out, std::size_t *got)
{
	const std::size_t start = out.size();
	out.resize(start + n);
	z_.next_out = reinterpret_cast<Bytef *>(out.data() + start);
	z_.avail_out = static_cast<uInt>(n);
	const int r = inflate(&z_, Z_NO_FLUSH);
	*got = n - z_.avail_out;
	out.resize(start + *got);
	Status s;
	if (r == Z_STREAM_END || (r == Z_BUF_ERROR && input_ended_)) {
		// The data ended, or ended before the stream did: what came is all.
		ended_ = true;
	} else if (r != Z_OK && r != Z_BUF_ERROR) {
		s = Status::damaged(std::string("stream does not inflate: ") + (z_.msg ? z_.msg : "bad data"));
	}
	// The piece used up: the next one, or the end, is the input's.
	piece_ = z_.avail_in == 0 ? std::string_view() : piece_.substr(piece_.size() - z_.avail_in);
	return s;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Status PdfStreamDecoder::next_row(bool *row)
{
	*row = false;
	row_.clear();
	if (Status s = raw(row_len_ + 1, row_); !s.ok())
		return s;
	if (row_.size() < row_len_ + 1)
		return {};
	const unsigned type = static_cast<unsigned char>(row_[0]);
	auto *cur = reinterpret_cast<unsigned char *>(row_.data() + 1);
	const auto *up = reinterpret_cast<const unsigned char *>(prev_.data());
	for (std::size_t i = 0; i < row_len_; ++i) {
		const unsigned a = i >= bpp_ ? cur[i - bpp_] : 0u;
		const unsigned b = up[i];
		const unsigned c = i >= bpp_ ? up[i - bpp_] : 0u;
		unsigned add;
		switch (type) {
		case 0:
			add = 0;
			break;
		case 1:
			add = a;
			break;
		case 2:
			add = b;
			break;
		case 3:
			add = (a + b) / 2;
			break;
		case 4: {
			const int p = static_cast<int>(a + b) - static_cast<int>(c);
			const int pa = std::abs(p - static_cast<int>(a));
			const int pb = std::abs(p - static_cast<int>(b));
			const int pc = std::abs(p - static_cast<int>(c));
			add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
			break;
		}
		default:
			return Status::damaged("bad PNG predictor row type " + std::to_string(type));
		}
		cur[i] = static_cast<unsigned char>(cur[i] + add);
	}
	prev_.assign(row_, 1, row_len_);
	row_pos_ = 0;
	*row = true;
	return {};
}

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
	// The last bytes of the piece before: the word may start there, and
	// the end of line before it may stand there. The piece itself is
	// searched where it lies, never copied.
	std::string buf, carry;
	for (std::uint64_t done = 0; done < max_stream_read && data + done < w_.size();) {
		std::string_view piece;
		if (!w_.read_into(data + done, stream_read_piece, buf, piece, failure_))
			return Got::failed;
		// Offsets count in the carry and then the piece, one after the other.
		const auto byte = [&](std::size_t k) {
			return k < carry.size() ? carry[k] : piece[k - carry.size()];
		};
		std::size_t end = (carry + std::string(piece.substr(0, word.size()))).find(word);
		if (end == std::string::npos && (end = piece.find(word)) != std::string_view::npos)
			end += carry.size();
		if (end != std::string::npos) {
			std::size_t len = end;
			if (len > 0 && byte(len - 1) == '\n')
				--len;
			if (len > 0 && byte(len - 1) == '\r')
				--len;
			data_len = done - carry.size() + len;
			return Got::ok;
		}
		done += piece.size();
		carry += piece.substr(piece.size() - std::min(piece.size(), word.size() + 1));
		carry.erase(0, carry.size() - std::min(carry.size(), word.size() + 1));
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
			return Status();
		if (!w_.read_into(data + done, n, buf, piece, failure_))
			return failure_;
		done += piece.size();
		if (piece.empty())
			done = len;
		return Status();
	};
}

Status Reader::skip(PdfStreamDecoder &d, std::size_t n, bool &short_of)
{
	std::string bytes;
	short_of = false;
	for (std::size_t done = 0; done < n;) {
		bytes.clear();
		const std::size_t step = std::min<std::size_t>(n - done, pdf_stream_piece);
		if (Status s = d.read(step, bytes); !s.ok())
			return s;
		if (bytes.size() < step) {
			short_of = true;
			return {};
		}
		done += step;
	}
	return {};
}

bool Reader::stream_failed(const PdfStreamDecoder &d, const std::string &what, const Status &why)
{
	if (!d.read_failed())
		failure_ = damaged(what + why.text());
	return false;
}

} // namespace pdf_read
