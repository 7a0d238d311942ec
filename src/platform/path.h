// How this system spells paths: the bytes that separate their components,
// where a name joined to a folder needs one, and whether case tells names
// apart.
#ifndef ENCCHECK_PLATFORM_PATH_H
#define ENCCHECK_PLATFORM_PATH_H

#include <string_view>

#ifdef _WIN32
// Windows takes both; the walk joins with its own.
inline constexpr std::string_view path_separators = "/\\";
inline constexpr char path_separator = '\\';
// Names that differ in the case of their letters name the same file.
inline constexpr bool names_in_any_case = true;
#else
inline constexpr std::string_view path_separators = "/";
inline constexpr char path_separator = '/';
inline constexpr bool names_in_any_case = false;
#endif

// Returns whether a name joined to `folder` needs path_separator before it:
// not after a separator, nor on Windows after a drive ("C:" + "a.xls" is
// "C:a.xls", in the drive's current folder).
// Example: needs_separator("docs") gives true; "docs/" gives false.
bool needs_separator(std::string_view folder);

#endif
