// The Excel binary workbook: a FILEPASS record in the globals substream of
// its Workbook (or, before Excel 97, Book) stream.
#ifndef ENCCHECK_BIFF_H
#define ENCCHECK_BIFF_H

#include "formats/cfb/reader.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <string_view>
#include <vector>

// Bytes from the start of the workbook stream, and records, that xls_kind
// looks through for FILEPASS, which Excel writes right after the first BOF;
// the first read of them, past which the rest is read only when the
// records run on.
constexpr std::size_t xls_scan_bytes = 4096;
constexpr int xls_scan_records = 64;
constexpr std::size_t xls_first_scan_bytes = 1024;

// Where xls_kind found the FILEPASS record: its payload's offset in the
// stream, the length its header gives (which may run past the bytes looked
// through), and whether the workbook is BIFF5, whose payload has no type.
struct XlsFilepass {
	std::size_t at = 0;
	std::size_t len = 0;
	bool biff5 = false;
};

// Returns the verdict that the first `n` bytes of a Workbook or Book stream
// declare: regular unless a BOF record (0x0809) opens them and a FILEPASS
// record (0x002F) follows among the first xls_scan_records records, before an
// EOF or another BOF; then kind "xls-xor" for encryption type 0 (and for any
// FILEPASS of a BIFF5 workbook), "xls-rc4" for type 1 with version 1.1,
// "xls-cryptoapi" for type 1 with major 2, 3 or 4 and minor 2, and an error
// for other types and versions. When it finds a FILEPASS record, it says
// where in `filepass`, unless that is null; `*cut`, unless null, says
// whether the records it looked through, or the FILEPASS record, ran past
// the end of the `n` bytes, so that more of them could change the verdict.
// Example: BOF, then FILEPASS 01 00 01 00 01 00 ..., gives kind "xls-rc4".
Classification xls_kind(const unsigned char *stream, std::size_t n, XlsFilepass *filepass = nullptr,
			bool *cut = nullptr);

// Returns the verdict on the workbook whose stream `book` (Workbook or Book)
// is in the compound file open in `cfb`: xls_kind's on its first
// xls_scan_bytes, with the answer of its FILEPASS record's verifier against
// Excel's built-in password, read on from the stream when the record runs
// past them. A row of the compound file's table (verdict.h).
// Example: a workbook that Excel protects against writing gives "xls-rc4",
// default password "VelvetSweatshop".
Classification workbook_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, const CfbEntry &book,
				const VerdictContext &context);

#endif
