// The decoder of a PDF stream's data as the PDF reader meets it in
// cross-reference and object streams: none or Flate, then none or a PNG
// predictor, the data taken a piece at a time and the output grown only as
// bytes come, so that what a file claims costs nothing before it is there.
#ifndef ENCCHECK_PDF_STREAM_H
#define ENCCHECK_PDF_STREAM_H

#include "formats/pdf/tokens.h"
#include "platform/status.h"

#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// The most decoded from all the streams of one file.
inline constexpr std::size_t pdf_max_decoded = 16u << 20;
// The most inflated, or taken of the input, at one step.
inline constexpr std::size_t pdf_stream_piece = 64 * 1024;
// The longest row of a PNG predictor: a cross-reference stream's rows are
// a few bytes.
inline constexpr long long pdf_max_predictor_row = 64 * 1024;

// Gives the next piece of a stream's data in `piece`, empty at its end;
// returns ok, or the failure of a read (which the reader keeps too). The
// piece stays valid until the next call.
using PdfStreamInput = std::function<Status(std::string_view &piece)>;

// Decodes a stream's data: none or Flate, then none or a PNG predictor.
// Example: over the data of `<< /Filter /FlateDecode >>` and compressed
// "abc", start then read(3, out) gives "abc". Defined in
// stream.cpp.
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
	// ok, or why not: a filter or predictor it does not decode
	// (unsupported), predictor parameters out of bounds (damaged).
	Status start(const PdfObject &dict);

	// Appends the next `n` decoded bytes to `out`, fewer at the end of the
	// data. Returns ok, or why not: the data does not decode (damaged), the
	// file's streams pass pdf_max_decoded (a bound), or the input's read
	// failed (its failure, and read_failed()).
	Status read(std::size_t n, std::string &out);

	// Whether a read of the input failed, which the input has reported.
	bool read_failed() const { return read_failed_; }

private:
	// Appends up to `n` bytes of the data, inflated when it is Flate. The
	// output grows a piece at a time as bytes come, never by what is asked
	// before it is there.
	Status raw(std::size_t n, std::string &out);

	// Takes the next piece of the input; at its end, ended_. Returns ok or
	// the read's failure.
	Status refill();

	// Copies up to `n` bytes of the current piece to `out`.
	std::size_t copy_into(std::size_t n, std::string &out);

	// Inflates up to `n` bytes into `out` from the current piece, and sets
	// `*got` to how many came. Returns ok, or damaged when the data does not
	// inflate.
	Status inflate_into(std::size_t n, std::string &out, std::size_t *got);

	// Undoes the PNG predictor of the next row into prev_, and sets `*row`
	// to whether there was one (false at the end of the data). Returns ok,
	// or why not: a bad row, data that does not inflate, a failed read.
	Status next_row(bool *row);

	PdfStreamInput input_;
	// What is left of the input's current piece.
	std::string_view piece_;
	z_stream z_{};
	bool flate_ = false;
	// Whether the decoded data ended, and the input did.
	bool ended_ = false;
	bool input_ended_ = false;
	bool read_failed_ = false;
	Status input_failure_; // the input's, once read_failed_
	bool predictor_ = false;
	std::size_t row_len_ = 0, bpp_ = 1, row_pos_ = 0;
	std::string prev_, row_;
	std::size_t &budget_;
};

#endif
