// The report written beside its place and renamed into it when the run ended
// whole.
#include "scanner/output_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
	// A name of its own beside the report, on the same volume, so that the
	// rename replaces it at once; "x" refuses one already there.
	for (int k = 0; k < 100 && stream_ == nullptr; ++k) {
		partial_ = path_ + ".partial-" + std::to_string(k);
		std::error_code ec;
		if (std::filesystem::exists(partial_, ec))
			continue;
		errno = 0;
		stream_ = std::fopen(partial_.c_str(), "wb");
		if (stream_ == nullptr) {
			open_ = Status::system(errno != 0 ? errno : EIO, partial_);
			return;
		}
	}
	if (stream_ == nullptr)
		open_ = Status::system(EEXIST, path_ + ".partial-99");
}

OutputFile::~OutputFile()
{
	if (stream_ != nullptr)
		(void)finish(false);
}

Status OutputFile::finish(bool whole)
{
	if (stream_ == nullptr)
		return open_;
	errno = 0;
	const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
	const int write_error = errno != 0 ? errno : EIO;
	const bool closed = std::fclose(stream_) == 0;
	stream_ = nullptr;
	std::error_code ec;
	if (!whole) {
		std::filesystem::remove(partial_, ec);
		return {};
	}
	if (!written || !closed) {
		std::filesystem::remove(partial_, ec);
		return Status::system(write_error, path_);
	}
	std::filesystem::rename(partial_, path_, ec);
	if (ec) {
		std::error_code ignored;
		std::filesystem::remove(partial_, ignored);
		return Status::system_words(ec.message(), path_);
	}
	return {};
}
