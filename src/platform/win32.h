// What the Windows halves of the platform layer share: paths in UTF-16 and
// the words for a Win32 error. Included only by the *_windows.cpp files.
#ifndef ENCCHECK_PLATFORM_WIN32_H
#define ENCCHECK_PLATFORM_WIN32_H

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

// Returns `path`, UTF-8 as the program takes it, in the UTF-16 of the wide
// Win32 API. A path of 240 characters or more is made full and given its
// extended-length form (platform/long_path.h: "\\?\C:\\..." or
// "\\?\UNC\\server\\..."), so that it opens at any length; shorter ones
// pass as they are.
// Example: wide_path("C:\\docs\\\xC3\xA9.xlsx") gives L"C:\\docs\\\u00e9.xlsx".
std::wstring wide_path(const std::string &path);

// Returns whether `name` is valid UTF-8.
// Example: is_utf8("\xC3\xA9.xlsx") gives true; "\x82.xlsx" gives false.
bool is_utf8(const std::string &name);

// Returns `name` read as text in the code page `code_page`, in UTF-16.
// Example: wide_in(437, "\x82.xlsx") gives L"\u00e9.xlsx".
std::wstring wide_in(UINT code_page, const std::string &name);

// The code pages a name that is not UTF-8 was likely written in, in the
// order to try them: the console's (GetConsoleOutputCP when a console is
// attached, else the system's OEM code page), as cmd.exe writes what it
// redirects, then the system's ANSI code page. The program's own code page
// is UTF-8 by its manifest, so the system's are asked of its locale.
// Example: {437, 1252} in a United States installation.
std::vector<UINT> legacy_code_pages();

// Returns the UTF-8 of the zero-ended UTF-16 `w`. An unpaired surrogate,
// which NTFS allows in names, becomes U+FFFD: such a file then fails to
// open and its check says so.
// Example: utf8_of(L"a.doc") gives "a.doc".
std::string utf8_of(const wchar_t *w);

// Returns the reason for the Win32 error `err`, in the C library's words
// where one matches, so that both systems print the same; otherwise the
// system's message without its closing full stop.
// Example: win32_error_text(ERROR_ACCESS_DENIED) gives "Permission denied".
std::string win32_error_text(DWORD err);

// Returns the time `t` (100 ns units since 1601, UTC) in whole seconds
// since 1970-01-01 UTC, rounded down.
// Example: unix_seconds of 116444736000000000 gives 0.
inline std::int64_t unix_seconds(const FILETIME &t)
{
	const std::int64_t ticks =
	    static_cast<std::int64_t>(std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime);
	const std::int64_t since = ticks - 116444736000000000LL;
	return since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
}

#endif
