// The scanner's --summary: what a run checked, found and took, written on
// standard error at its end.
#ifndef ENCCHECK_SCANNER_SUMMARY_H
#define ENCCHECK_SCANNER_SUMMARY_H

#include "scanner/check_result.h"
#include "scanner/name_entry.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

class Summary {
public:
	// Starts the clock; `with_bank` (--passwords) adds the count of the
	// files that a password of the bank opens.
	explicit Summary(bool with_bank = false) : start_(std::chrono::steady_clock::now()), with_bank_(with_bank) {}

	// Counts one name that the sink counted, `entry` (a file, or a folder
	// that could not be read), with its check `r`.
	void add(const NameEntry &entry, const CheckResult &r);

	// Writes the summary on `err` in one write, one "Key: value" line each
	// (the files opened, and those whose earlier verdict --since took
	// again, reused 0 without it; files checked and files/s count files,
	// not the folders that could not be read):
	//   Files checked: 7
	//   Encrypted: 3 (odf 1, ooxml-agile 1, xls-rc4 1)
	//   Need a password: 1, open without one: 1, unknown: 1
	// (with a bank: "..., unknown: 1, open with the bank: 2")
	//   Unrecognized: 1
	//   Errors: 2 (files 1, folders 1)
	//   Files opened: 4, reused: 2
	//   Bytes read: 123456
	//   Time: 0.052 s, 135 files/s
	void write(std::FILE *err) const;

private:
	std::chrono::steady_clock::time_point start_;
	long long checked_ = 0, encrypted_ = 0, errors_ = 0, folder_errors_ = 0;
	long long opened_ = 0, reused_ = 0, unrecognized_ = 0;
	long long required_ = 0, default_ = 0, unknown_ = 0, known_ = 0, key_ = 0;
	bool with_bank_ = false;
	std::uint64_t bytes_ = 0;
	// Kinds by name, so that they are listed in the order of their names.
	std::map<std::string, long long> kinds_;
};

#endif
