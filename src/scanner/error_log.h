// Where the scanner says what went wrong: each trouble one line on standard
// error, "enccheck: MESSAGE", noted for the exit status; the run goes on.
#ifndef ENCCHECK_SCANNER_ERROR_LOG_H
#define ENCCHECK_SCANNER_ERROR_LOG_H

#include <cstdio>
#include <string_view>

class Progress;

class ErrorLog {
public:
	explicit ErrorLog(std::FILE *err) : err_(err) {}

	// Keeps `progress`, the status line on the same stream, off the
	// terminal while each message is written, and puts it back after.
	void share_with(Progress *progress) { progress_ = progress; }

	// Writes "enccheck: MESSAGE\n" to the error stream and notes a failure.
	// Example: warn("list.txt: No such file or directory") writes
	// "enccheck: list.txt: No such file or directory\n".
	void warn(std::string_view message);

	// Writes "enccheck: MESSAGE\n" as warn() does, noting no failure: what
	// the user should know of a run that went as asked.
	// Example: note("no file was checked").
	void note(std::string_view message);

	// Whether anything has been warned of.
	bool failed() const { return failed_; }

private:
	std::FILE *err_;
	Progress *progress_ = nullptr;
	bool failed_ = false;
};

#endif
