// An open file as a source of bytes for the readers of file formats: the
// joint between the platform layer below and the readers, used by both runs.
#ifndef ENCCHECK_FILE_SOURCE_H
#define ENCCHECK_FILE_SOURCE_H

#include "formats/core/byte_source.h"
#include "platform/file_io.h"

#include <cerrno>

// Reads the open file `fd`, of `size` bytes when the check began, at
// offsets; the descriptor stays the caller's to close.
// Example: FileSource(fd, 4096).read(0, buf, 8) gives the first 8 bytes.
class FileSource final : public ByteSource {
public:
	FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
	std::uint64_t size() const override { return size_; }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		const long long got = read_at(fd_, offset, buf, n);
		if (got < 0)
			return read_failed(errno);
		if (got > 0)
			read_ += static_cast<std::uint64_t>(got);
		return got;
	}

	// The bytes that reads have brought in so far.
	std::uint64_t bytes_read() const { return read_; }

private:
	int fd_;
	std::uint64_t size_;
	std::uint64_t read_ = 0;
};

#endif
