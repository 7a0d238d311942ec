// What this system's own shell is told to type: the command that lists the
// workbooks of the current folder into tmp-list.txt, one name a line.
#ifndef ENCCHECK_PLATFORM_SHELL_H
#define ENCCHECK_PLATFORM_SHELL_H

#ifdef _WIN32
// cmd.exe's bare listing, as the classic run has always told it.
inline constexpr const char list_command[] = "dir *.xlsx /b >tmp-list.txt";
#else
// GNU and BSD ls write one name a line, as they stand, when the output is
// no terminal; -1 says so where it is one. (coreutils' dir takes "/b" for
// a file and prints names in columns.)
inline constexpr const char list_command[] = "ls -1 *.xlsx >tmp-list.txt";
#endif

#endif
