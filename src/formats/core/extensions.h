// The names of the file formats and the extensions of their documents: the
// one list that the table of formats (formats/format_table.h), a walk's
// choice of files, the unrecognized reason, the manual page and the bash
// completion are made from.
#ifndef ENCCHECK_EXTENSIONS_H
#define ENCCHECK_EXTENSIONS_H

#include <cstddef>
#include <span>
#include <string_view>

// One format as the user meets it: its name and its documents' extensions.
struct FormatNames {
	// What the format is, in a few words: "compound file".
	const char *name;
	// How the unrecognized reason names it: "compound file", "7z".
	const char *short_name;
	// The extensions, lowercase and separated by spaces, of the documents a
	// walk checks for this format (those it holds most often: an encrypted
	// .xlsx is a compound file, but its extension is listed with ZIP's).
	std::string_view extensions;
};

// The formats in the order classify tries their signatures; the rows of
// the table of formats follow it. The build (cmake/format_lists.cmake, for
// the manual page and the bash completion) and the benchmarks
// (bench/enccheck_bench) read the extensions from here: keep each row on
// the pattern {"name", "short name", "words" "more words"}, the names
// without '"' or '\\', the extensions quoted words of lowercase letters and
// digits.
inline constexpr FormatNames format_names[] = {
	{"compound file", "compound file", "xls xlt xla doc dot ppt pps pot"},
	{"ZIP package", "ZIP",
	 "xlsx xlsm xlsb xltx xltm xlam docx docm dotx dotm pptx pptm ppsx ppsm potx potm "
	 "ods ots odt ott odp otp odg otg zip"},
	{"PDF", "PDF", "pdf"},
	{"7z archive", "7z", "7z"},
	{"RAR archive", "RAR", "rar"},
	{"OpenPGP message", "OpenPGP", "gpg pgp asc"},
	{"CMS message or mail", "CMS", "p7m eml"},
};

// The reasons of the verdict unrecognized: a file of no bytes, and one that
// starts as none of the formats of format_names, which it names (a test
// holds the two together). The build copies them into the manual page:
// keep each a plain literal, without '"' or '\\', on one line.
inline constexpr const char *unrecognized_empty = "empty file";
inline constexpr const char *unrecognized_format = "not a ZIP, compound file, PDF, 7z, RAR, OpenPGP or CMS file";

// Returns every format's extensions, in the table's order: those of the
// documents a walk checks by default.
// Example: the first are "xls", "xlt", "xla", "doc".
std::span<const std::string_view> document_extensions();

// Returns whether `ext` (without its '.', in any case) is one of
// document_extensions().
// Example: is_document_extension("XLSX") is true; "txt" is false.
bool is_document_extension(std::string_view ext);

// Returns whether the bytes of `path` after its last '.' are the extension
// of an Excel workbook, template or add-in (one of document_extensions()
// that starts with "xl"), in any case. A separator after that '.' leaves
// bytes that are no extension, on any system.
// Example: is_workbook_name("a/Book.XLSX") gives true; "a.docx" false.
bool is_workbook_name(std::string_view path);

#endif
