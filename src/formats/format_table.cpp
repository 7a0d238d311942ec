// The table of file formats and the dispatch over it: one read of a file's
// head, then the verdict of the format whose signature it has.
#include "formats/format_table.h"

#include "formats/archive_kind.h"
#include "formats/cfb.h"
#include "formats/compound_kinds.h"
#include "formats/failure_text.h"
#include "formats/pdf.h"
#include "formats/pdf_verdict.h"
#include "formats/rar.h"
#include "formats/sevenz.h"
#include "formats/zip.h"
#include "formats/zip_kind.h"
#include "text/ascii.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// A new format is one row: the first whose signature matches wins, and
// failing all, the first whose volume names the file's name has.
// The benchmarks (bench/enccheck_bench) read the extensions from here:
// keep each row's as quoted words of lowercase letters and digits after its
// name and signature test.
constexpr FileFormat formats[] = {
	{"compound file", is_cfb_signature, "xls xlt xla doc dot ppt pps pot", nullptr, compound_verdict, nullptr},
	{"ZIP package", is_zip_signature,
	 "xlsx xlsm xlsb xltx xltm xlam docx docm dotx dotm pptx pptm ppsx ppsm potx potm "
	 "ods ots odt ott odp otp odg otg zip",
	 nullptr, zip_verdict, nullptr},
	{"PDF", pdf_head, "pdf", nullptr, pdf_verdict, pdf_ends_as_pdf},
	{"7z archive", is_sevenz_signature, "7z", is_sevenz_volume_name, sevenz_verdict, nullptr},
	{"RAR archive", is_rar_signature, "rar", is_rar_old_volume_name, rar_verdict, nullptr},
};

// Calls `each` on every word of the rows' extensions, in order.
template <typename Each>
constexpr void for_each_extension(Each each)
{
	for (const FileFormat &f : formats) {
		std::string_view rest = f.extensions;
		while (!rest.empty()) {
			const std::size_t space = rest.find(' ');
			if (space != 0)
				each(rest.substr(0, space));
			rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
		}
	}
}

constexpr std::size_t extension_count()
{
	std::size_t n = 0;
	for_each_extension([&](std::string_view) { ++n; });
	return n;
}

// The extensions of every row, split once when the program is built.
constexpr std::array<std::string_view, extension_count()> all_extensions = [] {
	std::array<std::string_view, extension_count()> out{};
	std::size_t k = 0;
	for_each_extension([&](std::string_view e) { out[k++] = e; });
	return out;
}();

// The lengths of the extensions: a longer one needs no lookup, and fits in
// a buffer on the stack.
constexpr std::size_t shortest_extension = 2;
constexpr std::size_t longest_extension = 4;
static_assert(std::all_of(all_extensions.begin(), all_extensions.end(), [](std::string_view e) {
	return e.size() >= shortest_extension && e.size() <= longest_extension &&
	       std::all_of(e.begin(), e.end(),
			   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}));

} // namespace

std::span<const FileFormat> file_formats()
{
	return formats;
}

std::span<const std::string_view> document_extensions()
{
	return all_extensions;
}

bool is_document_extension(std::string_view ext)
{
	if (ext.size() < shortest_extension || ext.size() > longest_extension)
		return false;
	char lower[longest_extension];
	for (std::size_t k = 0; k < ext.size(); ++k)
		lower[k] = ascii_lower(ext[k]);
	const std::string_view key(lower, ext.size());
	return std::find(all_extensions.begin(), all_extensions.end(), key) != all_extensions.end();
}

bool is_volume_name(std::string_view path)
{
	return std::any_of(std::begin(formats), std::end(formats),
			   [&](const FileFormat &f) { return f.volume_name != nullptr && f.volume_name(path); });
}

bool is_workbook_name(std::string_view path)
{
	const std::size_t dot = path.rfind('.');
	if (dot == std::string_view::npos)
		return false;
	const std::string_view ext = path.substr(dot + 1);
	return is_document_extension(ext) && ascii_lower(ext[0]) == 'x' && ascii_lower(ext[1]) == 'l';
}

Classification classify(ByteSource &src, std::string_view path)
{
	return classify(src, VerdictContext{path, nullptr});
}

Classification classify(ByteSource &src, const VerdictContext &context)
{
	const std::string_view path = context.path;
	const std::uint64_t size = src.size();
	if (size == 0)
		return unrecognized_as(unrecognized_empty);
	unsigned char head[classify_whole_bytes];
	const std::size_t want = size <= classify_whole_bytes ? static_cast<std::size_t>(size) : classify_head_bytes;
	const long long got = src.read(0, head, want);
	if (got < 0)
		return error_of(ReadFailure::refusal(errno));
	const auto n = static_cast<std::size_t>(got);
	// Fewer bytes than the size promised: the file was cut while the check
	// ran, and what is left of it says nothing sure.
	if (n < want)
		return error_of("file shrank while being checked");
	for (const FileFormat &f : formats)
		if (f.signature(head, n))
			return f.verdict(src, head, n, context);
	for (const FileFormat &f : formats)
		if (f.ends_as != nullptr && f.ends_as(src, head, n))
			return f.verdict(src, head, n, context);
	for (const FileFormat &f : formats)
		if (f.volume_name != nullptr && f.volume_name(path))
			return f.verdict(src, head, n, context);
	return unrecognized_as(unrecognized_format);
}
