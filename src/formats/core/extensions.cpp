// The extensions of the documents of every format, split once when the
// program is built, and the lookups over them.
#include "formats/core/extensions.h"

#include "text/ascii.h"

#include <algorithm>
#include <array>

namespace {

// Calls `each` on every word of the rows' extensions, in order.
template <typename Each>
constexpr void for_each_extension(Each each)
{
	for (const FormatNames &f : format_names) {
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

bool is_workbook_name(std::string_view path)
{
	const std::size_t dot = path.rfind('.');
	if (dot == std::string_view::npos)
		return false;
	const std::string_view ext = path.substr(dot + 1);
	return is_document_extension(ext) && ascii_lower(ext[0]) == 'x' && ascii_lower(ext[1]) == 'l';
}
