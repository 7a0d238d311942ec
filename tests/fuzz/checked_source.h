// What the fuzz targets of the readers share: an abort on a broken rule, a
// source over memory that aborts on a read leaving the file and counts the
// reads, and a check that a reader comes to one verdict from any head.
#ifndef ENCCHECK_CHECKED_SOURCE_H
#define ENCCHECK_CHECKED_SOURCE_H

#include "formats/core/byte_source.h"
#include "formats/format_table.h"
#include "formats/core/verdict.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// The verdict function of a row of the format table.
using VerdictOf = Classification (*)(ByteSource &, const unsigned char *, std::size_t, const VerdictContext &);

// Requires that `verdict`, given the file `f` named `name` with the head
// classify reads of it (the whole of a small file) and with a head of
// classify_head_bytes, as a larger file is read, comes to the same verdict,
// kind and reason, its reads within `max_reads` either way, so that the
// reader's own reads are fuzzed whatever the file's size. Does nothing
// when `f`'s head lacks the signature `is_format` looks for.
inline void require_same_from_any_head(const std::string &f, std::string_view name, VerdictOf verdict,
				       bool (*is_format)(const unsigned char *, std::size_t), int max_reads)
{
	if (f.empty())
		return;
	Classification got[2];
	const std::size_t heads[2] = {f.size() <= classify_whole_bytes ? f.size() : classify_head_bytes,
				      std::min(f.size(), classify_head_bytes)};
	for (int k = 0; k < 2; ++k) {
		CheckedSource src(f);
		std::vector<unsigned char> head(std::min(f.size(), heads[k]));
		require(src.read(0, head.data(), head.size()) == static_cast<long long>(head.size()));
		if (!is_format(head.data(), head.size()))
			return;
		got[k] = verdict(src, head.data(), head.size(), VerdictContext{name});
		require(src.reads <= max_reads);
	}
	require(got[0].verdict == got[1].verdict && got[0].reason == got[1].reason);
	require((got[0].kind == nullptr) == (got[1].kind == nullptr));
	require(got[0].kind == nullptr || std::strcmp(got[0].kind, got[1].kind) == 0);
}

#endif
