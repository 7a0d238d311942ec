// A writer of PDFs in memory for the tests and fuzz targets of the PDF
// reader: objects, object streams, cross-reference tables or streams
// (Flate, with or without a PNG predictor), trailers and incremental
// updates, each at the offsets it states.
#ifndef ENCCHECK_PDF_WRITER_H
#define ENCCHECK_PDF_WRITER_H

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Returns `data` compressed by zlib, as a Flate stream holds it.
inline std::string pdf_deflate(const std::string &data)
{
	uLongf n = compressBound(static_cast<uLong>(data.size()));
	std::string out(n, '\0');
	compress(reinterpret_cast<Bytef *>(out.data()), &n,
		 reinterpret_cast<const Bytef *>(data.data()), static_cast<uLong>(data.size()));
	out.resize(n);
	return out;
}

// Returns `rows` (each `columns` bytes) with the PNG Up predictor applied,
// each row led by its filter type byte 2.
inline std::string png_up(const std::string &rows, std::size_t columns)
{
	std::string out, prev(columns, '\0');
	for (std::size_t at = 0; at + columns <= rows.size(); at += columns) {
		out += '\2';
		for (std::size_t i = 0; i < columns; ++i)
			out += static_cast<char>(rows[at + i] - prev[i]);
		prev = rows.substr(at, columns);
	}
	return out;
}

// How a section ends.
struct PdfSectionStyle {
	// A cross-reference stream, numbered `stream_number`, instead of a table.
	bool stream = false;
	int stream_number = 0;
	// Of a stream: Flate with the PNG Up predictor, or Flate alone.
	bool predictor = true;
	// The offset /Prev gives: -1 for the previous section's, -2 for none.
	long long prev = -1;
	// Bytes between the objects and the section, such as padding.
	std::string gap;
};

class PdfWriter {
public:
	explicit PdfWriter(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : bytes(std::move(header))
	{
	}

	// Appends object `n` with `body` ("<< ... >>", a stream, a number).
	void object(int n, const std::string &body, int gen = 0)
	{
		offsets_[n] = {bytes.size(), gen};
		bytes += std::to_string(n) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
	}

	// A stream object's body: `dict` entries, /Length, then `data`.
	static std::string stream(const std::string &dict, const std::string &data)
	{
		return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
		       data + "\nendstream";
	}

	// Appends object stream `n` holding the objects `packed` (number and
	// body), Flate-compressed, and records them as in it.
	void object_stream(int n, const std::vector<std::pair<int, std::string>> &packed)
	{
		std::string header, body;
		for (std::size_t i = 0; i < packed.size(); ++i) {
			header += std::to_string(packed[i].first) + " " + std::to_string(body.size()) + " ";
			body += packed[i].second + "\n";
			in_stream_[packed[i].first] = {n, static_cast<int>(i)};
		}
		object(n, stream("/Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
				     std::to_string(header.size()) + " /Filter /FlateDecode",
				 pdf_deflate(header + body)));
	}

	// Ends the section of the objects appended since the last one: its
	// table or stream, a trailer of `trailer` (entries, without << >>)
	// with /Size and /Prev, startxref and %%EOF. Returns its offset.
	std::size_t end_section(const std::string &trailer, const PdfSectionStyle &style = {})
	{
		const std::size_t at = bytes.size() + style.gap.size();
		bytes += style.gap;
		if (style.stream)
			offsets_[style.stream_number] = {at, 0};
		for (const auto &[n, e] : offsets_)
			size_ = std::max(size_, n + 1);
		for (const auto &[n, e] : in_stream_)
			size_ = std::max(size_, n + 1);
		std::string dict = trailer + " /Size " + std::to_string(size_);
		const long long prev = style.prev == -1 ? last_ : style.prev;
		if (prev >= 0)
			dict += " /Prev " + std::to_string(prev);

		// The numbers this section lists, in runs.
		std::map<int, std::string> entries;
		if (last_ < 0)
			entries[0] = "f";
		for (const auto &[n, e] : offsets_)
			entries[n] = "n";
		for (const auto &[n, e] : in_stream_)
			entries[n] = "s";
		std::vector<std::pair<int, int>> runs;
		for (const auto &[n, kind] : entries)
			if (!runs.empty() && runs.back().first + runs.back().second == n)
				++runs.back().second;
			else
				runs.emplace_back(n, 1);

		if (!style.stream) {
			bytes += "xref\n";
			for (const auto &[first, count] : runs) {
				bytes += std::to_string(first) + " " + std::to_string(count) + "\n";
				for (int n = first; n < first + count; ++n) {
					char line[21];
					if (entries[n] == "n")
						std::snprintf(line, sizeof line, "%010zu %05d n\r\n",
							      offsets_[n].first, offsets_[n].second);
					else
						std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0,
							      n == 0 ? 65535 : 0);
					bytes += line;
				}
			}
			bytes += "trailer\n<< " + dict + " >>\n";
		} else {
			std::string rows, index;
			for (const auto &[first, count] : runs) {
				index += std::to_string(first) + " " + std::to_string(count) + " ";
				for (int n = first; n < first + count; ++n) {
					unsigned type = 0;
					std::uint64_t f2 = 0, f3 = 0;
					if (entries[n] == "n") {
						type = 1;
						f2 = offsets_[n].first;
						f3 = static_cast<std::uint64_t>(offsets_[n].second);
					} else if (entries[n] == "s") {
						type = 2;
						f2 = static_cast<std::uint64_t>(in_stream_[n].first);
						f3 = static_cast<std::uint64_t>(in_stream_[n].second);
					} else {
						f3 = n == 0 ? 65535 : 0;
					}
					rows += static_cast<char>(type);
					for (int b = 3; b >= 0; --b)
						rows += static_cast<char>(f2 >> (8 * b));
					rows += static_cast<char>(f3 >> 8);
					rows += static_cast<char>(f3);
				}
			}
			index.pop_back();
			std::string d = "/Type /XRef " + dict + " /W [1 4 2] /Index [" + index + "] /Filter /FlateDecode";
			std::string data;
			if (style.predictor) {
				d += " /DecodeParms << /Predictor 12 /Columns 7 >>";
				data = pdf_deflate(png_up(rows, 7));
			} else {
				data = pdf_deflate(rows);
			}
			bytes += std::to_string(style.stream_number) + " 0 obj\n" + stream(d, data) +
				 "\nendobj\n";
		}
		bytes += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
		offsets_.clear();
		in_stream_.clear();
		last_ = static_cast<long long>(at);
		return at;
	}

	std::string bytes;

private:
	// This section's objects: offset and generation; packed ones: their
	// stream and index.
	std::map<int, std::pair<std::size_t, int>> offsets_;
	std::map<int, std::pair<int, int>> in_stream_;
	int size_ = 1;
	long long last_ = -1;
};

// A minimal document's objects 1 to 3: catalog, pages, one empty page.
inline void pdf_pages(PdfWriter &w)
{
	w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
	w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
	w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
}

#endif
