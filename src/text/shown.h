// A name made fit for one line of a report or a terminal: its control
// characters written out visibly, so that no name can end a line early,
// start a forged one or reach the terminal as an escape.
#ifndef ENCCHECK_TEXT_SHOWN_H
#define ENCCHECK_TEXT_SHOWN_H

#include <string>
#include <string_view>

// Appends `name` to `out` with each control character escaped: a zero byte
// as "\0", tab, LF and CR as "\t", "\n" and "\r", every other C0 control and
// DEL as "\xHH" (two upper-case hex digits), a C1 control (U+0080 to U+009F,
// two bytes in UTF-8) as the two bytes "\xC2\xHH", and a lone byte 0x80 to
// 0x9F that is no part of valid UTF-8 as "\xHH". Every other byte, a
// backslash included, is kept, so that a name without control characters
// (a Windows path with its backslashes) is shown as it is.
// Example: append_shown(out, "a\nb\x1B[K") appends "a\\nb\\x1B[K".
void append_shown(std::string &out, std::string_view name);

// Returns `name` as append_shown() writes it.
// Example: shown("a\rb") gives "a\\rb"; shown("caf\xC3\xA9") gives it unchanged.
std::string shown(std::string_view name);

#endif
