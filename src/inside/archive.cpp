// The table of the archive formats that -z looks inside.
#include "inside/archive.h"

#include "formats/sevenz/reader.h"
#include "formats/sevenz/members.h"
#include "formats/zip/reader.h"
#include "formats/zip/members.h"
#include "text/ascii.h"

#include <algorithm>
#include <iterator>

namespace {

// A new archive format is one row: its extension, its signature test and
// its MemberReader.
constexpr ArchiveFormat formats[] = {
	{"ZIP archive", "zip", is_zip_signature, zip_members},
	{"7z archive", "7z", is_sevenz_signature, sevenz_members},
};

// Whether `path` ends in '.' and `ext`, in any case.
bool ends_in_extension(std::string_view path, std::string_view ext)
{
	if (path.size() <= ext.size() || path[path.size() - ext.size() - 1] != '.')
		return false;
	const std::string_view tail = path.substr(path.size() - ext.size());
	for (std::size_t k = 0; k < ext.size(); ++k)
		if (ascii_lower(tail[k]) != ext[k])
			return false;
	return true;
}

} // namespace

std::span<const ArchiveFormat> archive_formats()
{
	return formats;
}

const ArchiveFormat *archive_format_of(std::string_view path, const unsigned char *head, std::size_t n)
{
	for (const ArchiveFormat &f : formats)
		if (ends_in_extension(path, f.extension) && f.signature(head, n))
			return &f;
	return nullptr;
}

bool is_archive_name(std::string_view path)
{
	return std::any_of(std::begin(formats), std::end(formats),
			   [&](const ArchiveFormat &f) { return ends_in_extension(path, f.extension); });
}
