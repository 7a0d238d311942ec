// The scanner's check of one name: open it without blocking, make sure it is
// a regular file, and tell from its structure whether it is encrypted.
#include "check/scan_file.h"

#include "platform/error_text.h"
#include "platform/file_io.h"

#include <cerrno>

namespace {

// An open file as a source of bytes.
class FileSource final : public ByteSource {
public:
	FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
	std::uint64_t size() const override { return size_; }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		return read_at(fd_, offset, buf, n);
	}

private:
	int fd_;
	std::uint64_t size_;
};

Classification failure(std::string reason)
{
	Classification c;
	c.verdict = Classification::Verdict::error;
	c.reason = std::move(reason);
	return c;
}

} // namespace

Classification check_entry(const NameEntry &entry)
{
	if (!entry.error.empty())
		return failure(entry.error);
	// Without blocking: a FIFO named in a list must not hold the run up.
	const int fd = open_for_reading(entry.path.c_str(), true);
	if (fd < 0)
		return failure(error_text(errno));
	FileStat st;
	Classification c;
	if (!stat_open_file(fd, &st))
		c = failure(error_text(errno));
	else if (!st.regular)
		c = failure("not a regular file");
	else {
		FileSource src(fd, st.size);
		c = classify(src);
	}
	close_file(fd);
	return c;
}
