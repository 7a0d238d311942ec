// The decoder of a PDF stream's data as the PDF reader meets it in
// cross-reference and object streams: none or Flate, then none or a PNG
// predictor, the data taken a piece at a time and the output grown only as
// bytes come, so that what a file claims costs nothing before it is there.
#ifndef ENCCHECK_PDF_STREAM_H
#define ENCCHECK_PDF_STREAM_H

#include "formats/pdf_tokens.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

// The most decoded from all the streams of one file.
inline constexpr std::size_t pdf_max_decoded = 16u << 20;
// The most inflated, or taken of the input, at one step.
inline constexpr std::size_t pdf_stream_piece = 64 * 1024;
// The longest row of a PNG predictor: a cross-reference stream's rows are
// a few bytes.
inline constexpr long long pdf_max_predictor_row = 64 * 1024;

// Gives the next piece of a stream's data in `piece`, empty at its end;
// returns false when a read failed (the reader keeps why). The piece stays
// valid until the next call.
using PdfStreamInput = std::function<bool(std::string_view &piece)>;

// Decodes a stream's data: none or Flate, then none or a PNG predictor.
// Example: over the data of `<< /Filter /FlateDecode >>` and compressed
// "abc", start then read(3, out, why) gives "abc".
// Decodes a stream's data: none or Flate, then none or a PNG predictor.
class PdfStreamDecoder {
public:
	// `budget` is what is left of the decoded bytes the file may cost;
	// `input` gives the data a piece at a time, as PdfStreamInput says.
	PdfStreamDecoder(std::size_t &budget, PdfStreamInput input)
	    : input_(std::move(input)), budget_(budget)
	{
	}
	PdfStreamDecoder(const PdfStreamDecoder &) = delete;
	PdfStreamDecoder &operator=(const PdfStreamDecoder &) = delete;
	~PdfStreamDecoder()
	{
		if (flate_)
			inflateEnd(&z_);
	}

	// Sets up the decoding of the data by the filters `dict` names. Returns
	// false with `why` set for a filter or predictor it does not decode.
	bool start(const PdfObject &dict, std::string &why)
	{
		const PdfObject *filter = dict.get("Filter");
		const PdfObject *parms = dict.get("DecodeParms");
		if (filter != nullptr && filter->is(PdfObject::Type::array)) {
			if (filter->items.size() > 1) {
				why = "more than one filter on a stream";
				return false;
			}
			filter = filter->items.empty() ? nullptr : &filter->items[0];
			if (parms != nullptr && parms->is(PdfObject::Type::array))
				parms = parms->items.empty() ? nullptr : &parms->items[0];
		}
		if (filter != nullptr) {
			if (!filter->is_name("FlateDecode") && !filter->is_name("Fl")) {
				why = "stream filter " +
				      (filter->is(PdfObject::Type::name) ? filter->text : std::string("not a name")) +
				      " not decoded";
				return false;
			}
			if (inflateInit(&z_) != Z_OK) {
				why = "out of memory";
				return false;
			}
			flate_ = true;
		}
		if (parms == nullptr || !parms->is(PdfObject::Type::dictionary))
			return true;
		const long long predictor = parms->integer_at("Predictor", 1);
		if (predictor == 1)
			return true;
		if (predictor < 10 || predictor > 15) {
			why = "stream predictor " + std::to_string(predictor) + " not decoded";
			return false;
		}
		const long long colors = parms->integer_at("Colors", 1);
		const long long bits = parms->integer_at("BitsPerComponent", 8);
		const long long columns = parms->integer_at("Columns", 1);
		if (colors < 1 || colors > 4 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
		    columns < 1 || columns > pdf_max_predictor_row ||
		    (columns * colors * bits + 7) / 8 > pdf_max_predictor_row) {
			why = "bad stream predictor parameters";
			return false;
		}
		predictor_ = true;
		row_len_ = static_cast<std::size_t>((columns * colors * bits + 7) / 8);
		bpp_ = static_cast<std::size_t>(std::max<long long>(1, colors * bits / 8));
		prev_.assign(row_len_, '\0');
		row_pos_ = row_len_;
		return true;
	}

	// Appends the next `n` decoded bytes to `out`, fewer at the end of the
	// data. Returns false with `why` set when the data does not decode or
	// the file's streams pass pdf_max_decoded, or with `why` empty and
	// read_failed() when the input's read failed.
	bool read(std::size_t n, std::string &out, std::string &why)
	{
		if (read_failed_)
			return false;
		if (n > budget_) {
			why = "streams decode to more than " + std::to_string(pdf_max_decoded >> 20) + " MiB";
			return false;
		}
		budget_ -= n;
		if (!predictor_)
			return raw(n, out, why);
		while (n > 0) {
			if (row_pos_ == row_len_ && !next_row(why))
				return why.empty();
			const std::size_t take = std::min(n, row_len_ - row_pos_);
			out.append(prev_, row_pos_, take);
			row_pos_ += take;
			n -= take;
		}
		return true;
	}

	// Whether a read of the input failed, which the input has reported.
	bool read_failed() const { return read_failed_; }

private:
	// Appends up to `n` bytes of the data, inflated when it is Flate. The
	// output grows a piece at a time as bytes come, never by what is asked
	// before it is there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 warns falsely of overlap in std::string's own resize (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
	bool raw(std::size_t n, std::string &out, std::string &why)
	{
		while (n > 0 && !ended_) {
			if (piece_.empty() && !refill())
				return false;
			if (ended_)
				break;
			const std::size_t step = std::min(n, pdf_stream_piece);
			const std::size_t got = flate_ ? inflate_into(step, out, why) : copy_into(step, out);
			if (!why.empty())
				return false;
			n -= got;
		}
		return true;
	}

	// Takes the next piece of the input; at its end, ended_. Returns false
	// when the read failed.
	bool refill()
	{
		std::string_view next;
		if (!input_(next)) {
			read_failed_ = true;
			return false;
		}
		if (next.empty() && !flate_)
			ended_ = true;
		piece_ = next;
		if (flate_) {
			z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece_.data()));
			z_.avail_in = static_cast<uInt>(piece_.size());
			input_ended_ = next.empty();
		}
		return true;
	}

	// Copies up to `n` bytes of the current piece to `out`.
	std::size_t copy_into(std::size_t n, std::string &out)
	{
		const std::size_t take = std::min(n, piece_.size());
		out.append(piece_.data(), take);
		piece_.remove_prefix(take);
		return take;
	}

	// Inflates up to `n` bytes into `out` from the current piece. Returns
	// how many came; `why` set when the data does not inflate.
	std::size_t inflate_into(std::size_t n, std::string &out, std::string &why)
	{
		const std::size_t start = out.size();
		out.resize(start + n);
		z_.next_out = reinterpret_cast<Bytef *>(out.data() + start);
		z_.avail_out = static_cast<uInt>(n);
		const int r = inflate(&z_, Z_NO_FLUSH);
		const std::size_t got = n - z_.avail_out;
		out.resize(start + got);
		if (r == Z_STREAM_END || (r == Z_BUF_ERROR && input_ended_)) {
			// The data ended, or ended before the stream did: what came is all.
			ended_ = true;
		} else if (r != Z_OK && r != Z_BUF_ERROR) {
			why = std::string("stream does not inflate: ") + (z_.msg ? z_.msg : "bad data");
		}
		// The piece used up: the next one, or the end, is the input's.
		piece_ = z_.avail_in == 0 ? std::string_view() : piece_.substr(piece_.size() - z_.avail_in);
		return got;
	}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

	// Undoes the PNG predictor of the next row into prev_. Returns false
	// at the end of the data (why empty) or on a bad row (why set).
	bool next_row(std::string &why)
	{
		row_.clear();
		if (!raw(row_len_ + 1, row_, why) || row_.size() < row_len_ + 1)
			return false;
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
				why = "bad PNG predictor row type " + std::to_string(type);
				return false;
			}
			cur[i] = static_cast<unsigned char>(cur[i] + add);
		}
		prev_.assign(row_, 1, row_len_);
		row_pos_ = 0;
		return true;
	}

	PdfStreamInput input_;
	// What is left of the input's current piece.
	std::string_view piece_;
	z_stream z_{};
	bool flate_ = false;
	// Whether the decoded data ended, and the input did.
	bool ended_ = false;
	bool input_ended_ = false;
	bool read_failed_ = false;
	bool predictor_ = false;
	std::size_t row_len_ = 0, bpp_ = 1, row_pos_ = 0;
	std::string prev_, row_;
	std::size_t &budget_;
};

#endif
