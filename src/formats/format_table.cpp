// The table of file formats and the dispatch over it: one read of a file's
// head, then the verdict of the format whose signature it has.
#include "formats/format_table.h"

#include "formats/cms/reader.h"
#include "formats/cms/verdict.h"
#include "formats/pgp/reader.h"
#include "formats/pgp/verdict.h"
#include "formats/rar/verdict.h"
#include "formats/sevenz/verdict.h"
#include "formats/cfb/reader.h"
#include "formats/cfb/verdict.h"
#include "formats/core/failure_text.h"
#include "formats/pdf/reader.h"
#include "formats/pdf/verdict.h"
#include "formats/rar/reader.h"
#include "formats/sevenz/reader.h"
#include "formats/zip/reader.h"
#include "formats/zip/verdict.h"

#include <algorithm>
#include <iterator>
#include <cerrno>

namespace {

// A new format is one row, at the place of its row of format_names: the
// first whose signature matches wins, and failing all, the first whose
// volume names the file's name has.
constexpr FileFormat formats[] = {
	{&format_names[0], is_cfb_signature, nullptr, compound_verdict, nullptr},
	{&format_names[1], is_zip_signature, nullptr, zip_verdict, nullptr},
	{&format_names[2], pdf_head, nullptr, pdf_verdict, pdf_ends_as_pdf, true},
	{&format_names[3], is_sevenz_signature, is_sevenz_volume_name, sevenz_verdict, nullptr},
	{&format_names[4], is_rar_signature, is_rar_old_volume_name, rar_verdict, rar_after_stub},
	{&format_names[5], is_pgp_signature, nullptr, pgp_verdict, nullptr},
	{&format_names[6], is_cms_signature, nullptr, cms_verdict, nullptr},
};
static_assert(std::size(formats) == std::size(format_names));

} // namespace

std::span<const FileFormat> file_formats()
{
	return formats;
}

bool is_volume_name(std::string_view path)
{
	return std::any_of(std::begin(formats), std::end(formats),
			   [&](const FileFormat &f) { return f.volume_name != nullptr && f.volume_name(path); });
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
		return error_of(Status::refused(read_error(got)));
	const auto n = static_cast<std::size_t>(got);
	// Fewer bytes than the size promised: the file was cut while the check
	// ran, and what is left of it says nothing sure.
	if (n < want)
		return error_of("file shrank while being checked");
	// The signatures at the first byte first, then those searched for.
	// A signature of a few bytes (OpenPGP's, mail's) may be met by other
	// bytes: a verdict that finds none of its format hands the file on.
	for (const bool searched : {false, true})
		for (const FileFormat &f : formats)
			if (f.searched == searched && f.signature(head, n)) {
				Classification c = f.verdict(src, head, n, context);
				if (c.verdict != Classification::Verdict::unrecognized)
					return c;
			}
	for (const FileFormat &f : formats)
		if (f.ends_as != nullptr && f.ends_as(src, head, n))
			return f.verdict(src, head, n, context);
	for (const FileFormat &f : formats)
		if (f.volume_name != nullptr && f.volume_name(path))
			return f.verdict(src, head, n, context);
	return unrecognized_as(unrecognized_format);
}
