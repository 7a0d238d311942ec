// The ZIP package's kinds: the encryption of its entries, and OpenDocument's
// by its manifest; the ZIP row of the table of formats (format_table.h).
#ifndef ENCCHECK_ZIP_KIND_H
#define ENCCHECK_ZIP_KIND_H

#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"
#include "formats/zip/bank.h"
#include "formats/zip/reader.h"

#include <cstddef>
#include <string_view>

// Returns the verdict on the ZIP package in `src`, whose first `head_len`
// bytes (all of them when the file is shorter) the caller has read into
// `head` and which start with a local file header ("PK\3\4"): kind "zip" or
// "zip-aes", needing a password, when a local header within the head or an
// entry of the central directory is encrypted (flag bit 0; method 99 with
// the AES extra field), the central directory being read whatever the head
// shows; what odf_kind says when its directory holds a mimetype or a
// manifest; regular otherwise; an error when the package is damaged, an
// entry encrypted by the directory and not by its local header among it.
// A package without end records is told by the walk of all its local
// headers (ZipReader::walk_local_headers); an embedded one (ZipReader::
// set_embedded) by its directory alone, and the last part of a split one by
// its directory and the local headers that part holds.
// With `found`, what the bank's check takes is kept there as the walk meets
// it: the smallest encrypted entry that holds a check's bytes (the walk of
// the directory then goes to its end) and an OpenDocument manifest's text.
// Example: a plain .xlsx costs the read of its tail, none when the whole
// file is in `head`.
Classification classify_zip(ZipReader &zip, const unsigned char *head, std::size_t head_len,
			    ZipBankFindings *found);

// As classify_zip above, over a reader of its own.
Classification classify_zip(ByteSource &src, const unsigned char *head, std::size_t head_len);

// Returns the number of the part of a split ZIP archive (`zip -s`) that
// `path` names by its extension, ".z" and two or more digits in any case
// (".z01" for the first, on past ".z99" as Info-ZIP's zip names them); 0
// for any other name, the last part's ".zip" among them.
// Example: "dir/set.z01" gives 1, "set.Z12" 12; "set.zip" and "set.z1" 0.
unsigned zip_part_number(std::string_view path);

// Returns whether `path` names a part of a split ZIP archive but the last:
// zip_part_number is not 0.
bool is_zip_part_name(std::string_view path);

// Returns whether the file in `src`, whose first `n` bytes `head` hold no
// local file header at their start, is a ZIP archive after other bytes all
// the same (a self-extracting program, or the last part of a split archive,
// `zip -s`): an end record ends it whose directory lies at its stated
// offset or, its offsets counting from the archive's start, where it ends at
// the end records, or one that says the archive is split. Reads the tail
// once (zip_tail_bytes), nothing more unless the tail holds an end record.
// Example: `cat stub.exe a.zip > s.zip` gives true, before `zip -A s.zip`
// and after; a text file false.
bool zip_ends_as_zip(ByteSource &src, const unsigned char *head, std::size_t n);

// Returns classify_zip's verdict on the package in `src`, needing a
// password when encrypted: neither OpenDocument nor the ZIP format's own
// encryption has a password that their applications try by themselves;
// with the bank of `context` tried on what the verdict's own walk found
// (zip_with_bank), but on a split archive's last part, whose entries lie in
// the others. With `context.findings`, the reader it read the package
// with goes there, for the look inside its members. A head that holds no
// local file header at its start is read as zip_ends_as_zip finds the
// archive; a file of a part's name (".z01", zip_part_number) that holds no
// whole archive is an error, "part 1 of a split ZIP archive: its central
// directory is in the .zip part".
Classification zip_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context);

#endif
