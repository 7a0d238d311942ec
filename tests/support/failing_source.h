// A source of bytes in memory whose n-th read fails, for the tests of what
// a failed read gives.
#ifndef ENCCHECK_FAILING_SOURCE_H
#define ENCCHECK_FAILING_SOURCE_H

#include "formats/core/byte_source.h"

#include <cerrno>
#include <string_view>

// Reads `bytes`, but its `fail_at`-th read (1 for the first) fails with
// `error_number`, which it gives in the result and not in errno.
class FailingSource final : public ByteSource {
public:
	FailingSource(std::string_view bytes, int fail_at, int error_number = EIO)
	    : inner_(bytes), fail_at_(fail_at), error_number_(error_number)
	{
	}
	std::uint64_t size() const override { return inner_.size(); }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		if (++reads_ == fail_at_) {
			// errno says nothing of it: a reader has the failure from the
			// result alone.
			errno = 0;
			return read_failed(error_number_);
		}
		return inner_.read(offset, buf, n);
	}

private:
	MemorySource inner_;
	int fail_at_;
	int error_number_;
	int reads_ = 0;
};

#endif
