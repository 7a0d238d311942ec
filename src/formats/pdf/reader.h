// The PDF container: the trailer a document's cross-reference sections end
// in and the encryption dictionary it names, read at offsets over a
// ByteSource without reading the rest of the file.
#ifndef ENCCHECK_PDF_H
#define ENCCHECK_PDF_H

#include "formats/core/byte_source.h"
#include "formats/pdf/tokens.h"
#include "platform/status.h"

#include <cstddef>
#include <string>

// How far into a file its "%PDF-" header may start: viewers accept junk
// before it, and so does the reader.
inline constexpr std::size_t pdf_header_search = 1024;

// Reads the PDF reader may make of one file, beyond the caller's head, and
// the size of the largest: together they bound the I/O of one check.
inline constexpr int pdf_max_reads = 48;
inline constexpr std::size_t pdf_max_read_bytes = 4u << 20;

// Returns whether the first `len` bytes of a file, `head`, hold "%PDF-"
// within their first pdf_header_search bytes.
// Example: pdf_head("%PDF-1.7\n...") is true; a ZIP package's head is not.
bool pdf_head(const unsigned char *head, std::size_t len);

// Bytes of a file's end that pdf_tail looks at.
inline constexpr std::size_t pdf_tail_bytes = 1024;

// Returns whether `tail`, the last `len` bytes of a file (at most
// pdf_tail_bytes count), end it as a PDF: the keyword startxref and an
// offset. A file that ends so is read as a PDF whatever its head holds
// (junk past pdf_header_search, a damaged "%PDF-"), as viewers read it.
// Example: pdf_tail("...trailer << >>\nstartxref\n1234\n%%EOF\n") is true.
bool pdf_tail(const unsigned char *tail, std::size_t len);

// Returns whether the file in `src`, whose first `head_len` bytes the
// caller has read into `head`, ends as pdf_tail says: the head when it is
// the whole file, else one read of the last pdf_tail_bytes. False when
// that read fails; the reader, which reads the tail again, tells why.
bool pdf_ends_as_pdf(ByteSource &src, const unsigned char *head, std::size_t head_len);

// What the reader found of a document.
struct PdfDocument {
	// The trailer that counts: the dictionary of the newest cross-reference
	// section, a classic table's trailer or a cross-reference stream's own.
	PdfObject trailer;
	// Whether the trailer has /Encrypt, not null; if so, the encryption
	// dictionary, resolved when it is a reference.
	bool encrypted = false;
	PdfObject encryption;
	// Whether the cross-reference led nowhere and the trailer or the
	// encryption dictionary came from a search of the tail (or the head)
	// instead, as viewers rebuild a damaged file.
	bool recovered = false;
	// When the document could not be read: why, damage such as "damaged
	// PDF: no cross-reference" or a pass of the reader's budgets ("PDF
	// needs more than 48 reads to check"), or the errno of a refused read,
	// whose words the caller has from failure.text().
	Status failure;
};

// Reads the trailer of the PDF in `src`, whose first `head_len` bytes (all
// of them when the file is shorter) the caller has read into `head`, and its
// encryption dictionary if it has one. Returns false with `doc.failure` set
// when the file is too damaged to tell. Reads the tail, the cross-reference
// section startxref points at unless the tail holds it, and for an
// encrypted document the object that holds the encryption dictionary; a
// bounded number of reads of bounded size whatever the file says.
// Example: a plain one-page PDF of 3 KiB gives true, encrypted false, after
// one read (the tail).
bool read_pdf(ByteSource &src, const unsigned char *head, std::size_t head_len, PdfDocument &doc);

#endif
