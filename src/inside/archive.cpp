// The table of the archive formats that -z looks inside.
#include "inside/archive.h"

#include "text/ascii.h"

#include <algorithm>
#include <iterator>

namespace {

// A new archive format is one row: its name and extension.
constexpr ArchiveFormat formats[] = {
	{"ZIP archive", "zip"},
	{"7z archive", "7z"},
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

bool is_archive_name(std::string_view path)
{
	return std::any_of(std::begin(formats), std::end(formats),
			   [&](const ArchiveFormat &f) { return ends_in_extension(path, f.extension); });
}

bool is_archive_to_open(std::string_view path, const Findings &found)
{
	const std::string_view ext = found.archive_extension();
	return ends_in_extension(path, ext) &&
	       std::any_of(std::begin(formats), std::end(formats),
			   [&](const ArchiveFormat &f) { return f.extension == ext; });
}
