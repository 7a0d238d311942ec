// The batch run: every name in the list checked, one report line each, and
// the summary of the encrypted ones.
#ifndef ENCCHECK_BATCH_H
#define ENCCHECK_BATCH_H

#include <cstdio>

// Reads `list` line by line, at most 1022 bytes at a time, cleans each piece
// into a name, checks the named file and writes its report line to `out`;
// then writes the summary of the encrypted names, in the order found. Returns
// 0 after a complete run, 1 when the list could not be read to its end, a
// write to `out` failed, or the names no longer fitted in memory (then no
// summary is written).
// Example: a list "a.xlsx\n" naming a ZIP archive writes
// "Checking a.xlsx ... 612e786c7378  regular\n", the summary heading and the
// rule, and returns 0.
int run_batch(std::FILE *list, std::FILE *out);

// Writes the text that tells how to make the list to `out`.
void print_help(std::FILE *out);

#endif
