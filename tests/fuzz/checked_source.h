// What the fuzz targets of the readers share: an abort on a broken rule, and
// a source over memory that aborts on a read leaving the file and counts
// the reads.
#ifndef ENCCHECK_CHECKED_SOURCE_H
#define ENCCHECK_CHECKED_SOURCE_H

#include "formats/byte_source.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Aborts, which the fuzzer reports with its input, unless `ok`.
inline void require(bool ok)
{
	if (!ok)
		std::abort();
}

// A source over `bytes` whose every read must lie within them.
class CheckedSource final : public ByteSource {
public:
	explicit CheckedSource(const std::string &bytes) : bytes_(bytes) {}
	std::uint64_t size() const override { return bytes_.size(); }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		require(n > 0 && offset < bytes_.size() && n <= bytes_.size() - offset);
		++reads;
		std::memcpy(buf, bytes_.data() + offset, n);
		return static_cast<long long>(n);
	}
	// How many reads were made.
	int reads = 0;

private:
	const std::string &bytes_;
};

#endif
