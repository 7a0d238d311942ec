// The file that --output FILE writes the report to: a temporary name beside
// FILE while the run writes it, renamed into place only when the run ended
// whole, so that an interrupted or failed run never replaces a report.
#ifndef ENCCHECK_SCANNER_OUTPUT_FILE_H
#define ENCCHECK_SCANNER_OUTPUT_FILE_H

#include "platform/status.h"

#include <cstdio>
#include <string>

class OutputFile {
public:
	// Opens a new file beside `path` ("PATH.partial-N"), for the run to
	// write; open() says whether that came through.
	explicit OutputFile(std::string path);
	~OutputFile();
	OutputFile(const OutputFile &) = delete;
	OutputFile &operator=(const OutputFile &) = delete;

	// Ok, or why the file beside the report could not be made.
	const Status &open() const { return open_; }

	// The stream to write; null when open() failed.
	std::FILE *stream() const { return stream_; }

	// Ends the file: with `whole`, flushes and closes it and renames it to
	// the report's path, replacing an earlier report; else removes it,
	// leaving the earlier report as it was. Returns ok, or why the file
	// could not be written or put in place (then removed).
	// Example: finish(true) after a run of status 1 puts the report there.
	Status finish(bool whole);

private:
	std::string path_;
	std::string partial_;
	std::FILE *stream_ = nullptr;
	Status open_;
};

#endif
