// The way every file-format reader gets bytes: reads at an offset from a
// source of known size, so that the readers never open a file themselves and
// the tests and fuzz targets can feed them memory.
#ifndef ENCCHECK_BYTE_SOURCE_H
#define ENCCHECK_BYTE_SOURCE_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class ByteSource {
public:
	virtual ~ByteSource() = default;

	// The size of the source in bytes, as it was when the check began.
	virtual std::uint64_t size() const = 0;

	// Reads up to `n` bytes at `offset` into `buf`. Returns how many came,
	// fewer than `n` only at the end of the source, or, when the read
	// failed, its errno negated (read_error gives it back): the failure is
	// in the result, never left in errno for the caller to find.
	// Example: on a source of 10 bytes, read(8, buf, 4) gives 2; a read
	// refused with EIO gives -EIO.
	virtual long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) = 0;
};

// Returns what ByteSource::read gives for a read that failed with the errno
// `err`: the errno negated, EIO's when `err` is 0.
// Example: read_failed(EIO) gives -EIO.
inline long long read_failed(int err)
{
	return -static_cast<long long>(err != 0 ? err : EIO);
}

// Returns the errno of the failed read whose result was `got` (negative).
// Example: read_error(read_failed(EIO)) gives EIO.
inline int read_error(long long got)
{
	return static_cast<int>(-got);
}

// A source over bytes in memory, which counts the reads made of it.
class MemorySource final : public ByteSource {
public:
	explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

	std::uint64_t size() const override { return bytes_.size(); }

	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		++reads_;
		if (offset >= bytes_.size())
			return 0;
		const std::size_t got = std::min<std::uint64_t>(n, bytes_.size() - offset);
		std::memcpy(buf, bytes_.data() + offset, got);
		return static_cast<long long>(got);
	}

	// How many times read was called.
	int reads() const { return reads_; }

private:
	std::string_view bytes_;
	int reads_ = 0;
};

// The bytes of `src` from `base` on, as a source of their own: an archive
// after a self-extracting program, whose offsets count from its own start.
// Example: OffsetSource(src, 100).read(0, buf, 4) reads src's bytes 100 to 103.
class OffsetSource final : public ByteSource {
public:
	OffsetSource(ByteSource &src, std::uint64_t base) : src_(src), base_(std::min(base, src.size())) {}
	std::uint64_t size() const override { return src_.size() - base_; }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		if (offset >= size())
			return 0;
		return src_.read(base_ + offset, buf, n);
	}

private:
	ByteSource &src_;
	std::uint64_t base_;
};

#endif
