// A ByteSource over another that keeps what is read through it, up to a
// bound, so that a second reader of the same file (the look inside
// archives after the verdict) has from memory the bytes the first one read.
#ifndef ENCCHECK_KEPT_SOURCE_H
#define ENCCHECK_KEPT_SOURCE_H

#include "formats/core/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// Reads `src` at offsets, keeping each read's bytes while they fit in
// `max_kept` in all, until freeze(): the bytes of a read that were kept
// come from memory, and only the rest from `src`. It remembers the first
// read that `src` refused.
// Example: a read of bytes 0 to 99 after one of bytes 50 to 149 reads only
// bytes 0 to 49 of `src`.
class KeptSource final : public ByteSource {
public:
	KeptSource(ByteSource &src, std::size_t max_kept) : src_(src), room_(max_kept) {}

	std::uint64_t size() const override { return src_.size(); }

	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		const std::uint64_t size = src_.size();
		if (offset >= size || n == 0)
			return src_.read(offset, buf, n);
		const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
		std::size_t done = 0;
		while (done < want) {
			const std::uint64_t at = offset + done;
			const std::size_t left = want - done;
			// The kept piece that holds `at`, else where the next one begins.
			std::uint64_t next = at + left;
			const Piece *holder = nullptr;
			for (const Piece &p : pieces_) {
				if (at >= p.offset && at - p.offset < p.bytes.size())
					holder = &p;
				else if (p.offset > at)
					next = std::min(next, p.offset);
			}
			if (holder != nullptr) {
				const std::size_t k = std::min<std::size_t>(
				    left, holder->bytes.size() - static_cast<std::size_t>(at - holder->offset));
				std::memcpy(buf + done, holder->bytes.data() + (at - holder->offset), k);
				done += k;
				continue;
			}
			const auto gap = static_cast<std::size_t>(next - at);
			const long long got = src_.read(at, buf + done, gap);
			if (got < 0) {
				if (refused_ == 0)
					refused_ = read_error(got);
				return got;
			}
			keep(at, buf + done, static_cast<std::size_t>(got));
			done += static_cast<std::size_t>(got);
			// Fewer bytes than the size promised: the caller tells that.
			if (static_cast<std::size_t>(got) < gap)
				break;
		}
		return static_cast<long long>(done);
	}

	// Keeps the `n` bytes at `bytes`, those of the source at `offset`, when
	// they fit in what is left of the bound and keeping is not frozen.
	void keep(std::uint64_t offset, const unsigned char *bytes, std::size_t n)
	{
		if (frozen_ || n == 0 || n > room_)
			return;
		room_ -= n;
		pieces_.push_back(Piece{offset, std::string(reinterpret_cast<const char *>(bytes), n)});
	}

	// Keeps nothing more: what is read from now on is read once.
	void freeze() { frozen_ = true; }

	// The errno of the first read that the source refused, 0 for none: a
	// reader that tolerates a failed read (the bank's check) still has it
	// told.
	int refused() const { return refused_; }

private:
	struct Piece {
		std::uint64_t offset;
		std::string bytes;
	};
	ByteSource &src_;
	std::size_t room_;
	bool frozen_ = false;
	int refused_ = 0;
	std::vector<Piece> pieces_;
};

#endif
