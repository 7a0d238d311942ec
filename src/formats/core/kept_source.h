// A ByteSource over another that keeps what is read through it, up to a
// bound, so that a second reader of the same file (the look inside
// archives after the verdict) has from memory the bytes the first one read.
#ifndef ENCCHECK_KEPT_SOURCE_H
#define ENCCHECK_KEPT_SOURCE_H

#include "formats/core/byte_source.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Reads `src` at offsets, keeping each read's bytes while they fit in
// `max_kept` in all; a read that lies within one kept read costs none.
// Example: two reads of the same 32 bytes reach `src` once.
class KeptSource final : public ByteSource {
public:
	KeptSource(ByteSource &src, std::size_t max_kept) : src_(src), room_(max_kept) {}

	std::uint64_t size() const override { return src_.size(); }

	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		const std::uint64_t size = src_.size();
		const std::size_t want =
		    offset >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
		for (const Piece &p : pieces_)
			if (offset >= p.offset && offset - p.offset + want <= p.bytes.size()) {
				std::memcpy(buf, p.bytes.data() + (offset - p.offset), want);
				return static_cast<long long>(want);
			}
		const long long got = src_.read(offset, buf, n);
		if (got > 0)
			keep(offset, buf, static_cast<std::size_t>(got));
		return got;
	}

	// Keeps the `n` bytes at `bytes`, those of the source at `offset`, when
	// they fit in what is left of the bound.
	void keep(std::uint64_t offset, const unsigned char *bytes, std::size_t n)
	{
		if (n > room_)
			return;
		room_ -= n;
		pieces_.push_back(Piece{offset, std::string(reinterpret_cast<const char *>(bytes), n)});
	}

private:
	struct Piece {
		std::uint64_t offset;
		std::string bytes;
	};
	ByteSource &src_;
	std::size_t room_;
	std::vector<Piece> pieces_;
};

#endif
