// The scanner's MemberSpill: a temporary file that the system removes when
// it is closed, for a member of an archive too large to hold in memory.
#ifndef ENCCHECK_SPILL_FILE_H
#define ENCCHECK_SPILL_FILE_H

#include "inside/inside.h"
#include "platform/file_io.h"
#include "platform/temp_file.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

// A member's bytes in a temporary file (platform/temp_file.h): appended in
// order, read back at offsets; the file goes with the object.
// Example: open_spill_file(&spill) gives ok, then spill->append("abc") ok
// and size() 3.
class SpillFile final : public MemberSpill {
public:
	explicit SpillFile(int fd) : fd_(fd) {}
	~SpillFile() override { close_file(fd_); }
	SpillFile(const SpillFile &) = delete;
	SpillFile &operator=(const SpillFile &) = delete;

	std::uint64_t size() const override { return size_; }

	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		if (offset >= size_)
			return 0;
		const long long got =
		    read_at(fd_, offset, buf, static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset)));
		return got < 0 ? read_failed(errno) : got;
	}

	Status append(std::string_view bytes) override
	{
		// read_at moves the position on Windows: each write goes to the end.
		if (!seek_to(fd_, size_) ||
		    !write_all(fd_, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()))
			return Status::system(errno, "not checked: its temporary file failed");
		size_ += bytes.size();
		return {};
	}

private:
	int fd_;
	std::uint64_t size_ = 0;
};

// Opens a SpillFile into `*spill` and returns ok, or returns why no
// temporary file could be had: a SpillOpener for InsideOptions.
inline Status open_spill_file(std::unique_ptr<MemberSpill> *spill)
{
	int fd = -1;
	if (Status s = open_temporary_file(&fd); !s.ok())
		return s;
	*spill = std::make_unique<SpillFile>(fd);
	return {};
}

#endif
