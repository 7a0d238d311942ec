// Where the scanner says what went wrong.
#include "scanner/error_log.h"

#include "scanner/progress.h"

#include <string>

void ErrorLog::warn(std::string_view message)
{
	failed_ = true;
	note(message);
}

void ErrorLog::note(std::string_view message)
{
	// One write for the line, so that it is never split on the terminal.
	std::string line = "enccheck: ";
	line.append(message).push_back('\n');
	const bool put_back = progress_ != nullptr && progress_->hide();
	std::fwrite(line.data(), 1, line.size(), err_);
	if (put_back)
		progress_->show();
}
