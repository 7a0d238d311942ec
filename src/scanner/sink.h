// Where the scanner's verdicts go, in the order of their names: the output
// in the form asked for (a line per file, the names of the encrypted ones, a
// JSON object or a CSV row per file, or nothing), the counts, and the exit
// status they add up to.
#ifndef ENCCHECK_SCANNER_SINK_H
#define ENCCHECK_SCANNER_SINK_H

#include "formats/core/verdict.h"
#include "scanner/bank_file.h"
#include "scanner/check_result.h"
#include "scanner/error_log.h"
#include "scanner/exit_status.h"
#include "scanner/name_entry.h"
#include "scanner/options.h"

#include <cstdio>
#include <memory>
#include <string>

// The names checked so far, and how many of them are encrypted files, files
// that could not be checked and folders that could not be read.
struct Tally {
	long long checked = 0;
	long long encrypted = 0;
	long long errors = 0; // files
	long long folder_errors = 0;
};

// The output of a scan, and the only writer of its standard output.
class Sink {
public:
	virtual ~Sink() = default;

	// Counts as encrypted only the files that need a password (none of the
	// bank opens), or whose need is unknown, for the counts, the names and the exit status (--locked).
	void count_only_locked() { only_locked_ = true; }

	// Writes only the files that count as encrypted, in any form; a file
	// that could not be checked is then warned of on standard error, as
	// -l does (--encrypted-only).
	void show_only_encrypted() { encrypted_only_ = true; }

	// Flushes the output after each file's record (--line-buffered), so
	// that a pipe has it as soon as it is in order.
	void flush_each_record() { flush_each_ = true; }

	// Whether `c` counts as encrypted: encrypted, and unless only locked
	// files count, whatever its password answer.
	// Example: an xls-rc4 file that opens with Excel's built-in password
	// counts, and does not after count_only_locked().
	bool counts_as_encrypted(const Classification &c) const;

	// Writes what the form gives for one checked file and counts it;
	// returns false, doing neither, once the sink wants no more.
	// Example: LineSink writes "a.docx: regular\n" for a regular "a.docx".
	bool add(const NameEntry &entry, const CheckResult &r);

	// Whether the form shows the files' size, modification time and owner,
	// so that the checks read them.
	virtual bool wants_info() const { return false; }

	// Whether the sink wants more files: once it does not, the source is to
	// stop, and add() ignores the files still in flight.
	virtual bool wants_more() const { return true; }

	// Flushes the output, says how many files could not be checked and how
	// many folders could not be read unless each was said already, and returns the exit status: something_failed
	// when something could not be checked or written or `errors` has been
	// warned of, else something_encrypted when a file is, else
	// nothing_encrypted. Where an encrypted file settles it (QuietSink),
	// something_encrypted comes first.
	ExitStatus finish();

	const Tally &tally() const { return tally_; }

	// Whether a write of the output has failed (a full disk, a closed pipe
	// with SIGPIPE ignored): the run then takes no new files.
	bool output_failed() const { return std::ferror(out_) != 0; }

protected:
	Sink(std::FILE *out, ErrorLog &errors) : out_(out), errors_(errors) {}

	// Writes the output for one file.
	virtual void write(const NameEntry &entry, const CheckResult &r) = 0;

	// Warns of the file of `entry`, or the member `r` is, which could not be
	// checked: "PATH: REASON".
	void warn_of_error(const NameEntry &entry, const CheckResult &r);

	// Whether write() warns of each file that could not be checked, so
	// that finish() need not count them.
	virtual bool warns_of_each_error() const { return false; }

	// Whether an encrypted file settles the exit status, errors or not.
	virtual bool encrypted_settles() const { return false; }

	std::FILE *out_;
	ErrorLog &errors_;
	std::string line_; // scratch for one file's output

private:
	Tally tally_;
	bool only_locked_ = false;
	bool encrypted_only_ = false;
	bool flush_each_ = false;
};

// One line per file: "PATH: encrypted (KIND)", "PATH: encrypted (KIND,
// opens without a password)", "PATH: encrypted (KIND, opens with password N
// of the bank)", "PATH: regular" or "PATH: error: REASON".
class LineSink final : public Sink {
public:
	LineSink(std::FILE *out, ErrorLog &errors) : Sink(out, errors) {}

private:
	void write(const NameEntry &entry, const CheckResult &r) override;
};

// The paths of the encrypted files alone, each ending in a newline or, with
// `null_separated`, a zero byte; a file that could not be checked is warned
// of on standard error.
class NameSink final : public Sink {
public:
	NameSink(std::FILE *out, ErrorLog &errors, bool null_separated)
	    : Sink(out, errors), end_(null_separated ? '\0' : '\n')
	{
	}

private:
	void write(const NameEntry &entry, const CheckResult &r) override;
	bool warns_of_each_error() const override { return true; }

	char end_;
};

// One JSON object per file, a line each (JSON Lines), with the keys that
// record_of (record.h) gives, always in that order; "reused" last with
// `with_reused`; "member" and "member_hex" with `with_members` (-z).
class JsonSink final : public Sink {
public:
	// With `bank` (--passwords), the bank's keys too, and with
	// `with_members` (-z) the member keys (record_of).
	JsonSink(std::FILE *out, ErrorLog &errors, bool with_reused, const ScanBank *bank = nullptr,
		 bool with_members = false)
	    : Sink(out, errors), with_reused_(with_reused), bank_(bank), with_members_(with_members)
	{
	}
	bool wants_info() const override { return true; }

private:
	void write(const NameEntry &entry, const CheckResult &r) override;

	bool with_reused_;
	const ScanBank *bank_;
	bool with_members_;
};

// Nothing on standard output: the exit status alone, which the first
// encrypted file settles, as grep -q does; the run stops there. Errors
// before it are still said on standard error.
class QuietSink final : public Sink {
public:
	QuietSink(std::FILE *out, ErrorLog &errors) : Sink(out, errors) {}
	bool wants_more() const override { return tally().encrypted == 0; }

private:
	// Prints nothing but what could not be checked, on standard error,
	// as the other forms name it.
	void write(const NameEntry &entry, const CheckResult &r) override
	{
		if (r.classification.verdict == Classification::Verdict::error)
			warn_of_error(entry, r);
	}
	bool encrypted_settles() const override { return true; }
};

// A CSV table (RFC 4180, records ended by CRLF), UTF-8 with a byte-order
// mark: a header row with the keys that record_of (record.h) gives, then
// one row per file; an empty cell where JSON has null; a last column
// "reused" with `with_reused`; "member" and "member_hex" with
// `with_members` (-z).
class CsvSink final : public Sink {
public:
	// Writes the byte-order mark and the header row at once; with `bank`
	// (--passwords), the bank's columns too, and with `with_members` (-z)
	// the member columns (record_of).
	CsvSink(std::FILE *out, ErrorLog &errors, bool with_reused, const ScanBank *bank = nullptr,
		bool with_members = false);
	bool wants_info() const override { return true; }

private:
	void write(const NameEntry &entry, const CheckResult &r) override;

	bool with_reused_;
	const ScanBank *bank_;
	bool with_members_;
};

// Returns the sink for the form that `options` ask for (its output, -0,
// --encrypted-only, and with --since the "reused" key of JSON and CSV),
// writing to `out` and
// warning on `errors`; with `bank` (--passwords), JSON and CSV give the
// bank's keys.
// Example: make_sink(options, stdout, errors) with --json gives a JsonSink.
std::unique_ptr<Sink> make_sink(const ScanOptions &options, std::FILE *out, ErrorLog &errors,
				const ScanBank *bank = nullptr);

#endif
