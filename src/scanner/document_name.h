// Which names a walk checks by default: those of the documents of the table
// of formats (formats/format_table.h), by their extension or volume name.
#ifndef ENCCHECK_SCANNER_DOCUMENT_NAME_H
#define ENCCHECK_SCANNER_DOCUMENT_NAME_H

#include <string_view>

// Returns whether the last component of `path` ends in one of the table's
// extensions (xls, xlsx, docx, pptx, ods, odt, pdf, zip... in any case): the
// bytes after its last '.', so ".xlsx" counts and "a.xlsx/b" does not. On
// Windows '\\' separates components as well as '/'. A last component that is
// a volume of a split archive by the table's volume names counts too
// ("x.7z.001", "x.r00").
// Example: is_document_name("dir/Book.XLSX") gives true; "a.txt" gives false.
bool is_document_name(std::string_view path);

#endif
