// The classic report: one line per checked name, then the summary of the
// encrypted ones; and the hint for making the list when there is none.
#ifndef ENCCHECK_CLASSIC_REPORT_H
#define ENCCHECK_CLASSIC_REPORT_H

#include "classic/verdict.h"

#include <cstdio>
#include <string>
#include <string_view>

class ClassicReport {
public:
	explicit ClassicReport(std::FILE *out) : out_(out) {}

	// Writes "Checking NAME ... HEX  " and the ending that `verdict` gives.
	// Keeps the name for the summary when its file is encrypted; throws
	// std::bad_alloc when it no longer fits.
	// Example: line("a.xlsx", {}) writes
	// "Checking a.xlsx ... 612e786c7378  regular\n".
	void line(std::string_view name, const ClassicVerdict &verdict);

	// Writes the summary: its heading, the encrypted names in the order
	// found, and the rule. Returns whether every write so far succeeded.
	bool finish();

private:
	std::FILE *out_;
	// Each name followed by a newline, in the order its file was found.
	std::string encrypted_names_;
};

// Writes the text that tells how to make tmp-list.txt to `out`, with the
// command of this system's shell (platform/shell.h) that makes it.
void print_list_hint(std::FILE *out);

#endif
