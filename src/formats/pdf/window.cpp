// The PDF reader's window over a file: the head and what has been read
// kept at their offsets, so that bytes in memory cost no read, and the
// budgets of reads and bytes that bound one check.
#include "formats/pdf/reader_parts.h"

#include <algorithm>

namespace pdf_read {

Window::Window(ByteSource &src, const unsigned char *head, std::size_t head_len)
    : src_(src), size_(src.size())
{
	const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(head_len, size_));
	if (n > 0)
		pieces_.push_back({0, std::string_view(reinterpret_cast<const char *>(head), n), {}});
}

std::string_view Window::in_memory(std::uint64_t offset) const
{
	std::string_view best;
	for (const Piece &p : pieces_)
		if (offset >= p.offset && offset - p.offset < p.bytes.size()) {
			const std::string_view v =
			    p.bytes.substr(static_cast<std::size_t>(offset - p.offset));
			if (v.size() > best.size())
				best = v;
		}
	return best;
}

bool Window::get(std::uint64_t offset, std::size_t n, std::string_view &out, Status &failure)
{
	n = static_cast<std::size_t>(std::min<std::uint64_t>(
	    std::min(n, max_read_bytes), size_ - std::min(offset, size_)));
	const std::string_view have = in_memory(offset);
	if (have.size() >= n) {
		out = have.substr(0, n);
		return true;
	}
	if (!within_budget(n, failure))
		return false;
	Piece &p = pieces_.emplace_back();
	p.offset = offset;
	p.owned.resize(n);
	if (!read_exactly(offset, p.owned.data(), n, failure)) {
		pieces_.pop_back();
		return false;
	}
	p.bytes = p.owned;
	out = p.bytes;
	return true;
}

bool Window::read_into(std::uint64_t offset, std::size_t n, std::string &buf, std::string_view &out,
		       Status &failure)
{
	n = static_cast<std::size_t>(std::min<std::uint64_t>(
	    std::min(n, max_read_bytes), size_ - std::min(offset, size_)));
	const std::string_view have = in_memory(offset);
	if (have.size() >= n) {
		out = have.substr(0, n);
		return true;
	}
	if (!within_budget(n, failure))
		return false;
	buf.resize(n);
	if (!read_exactly(offset, buf.data(), n, failure))
		return false;
	out = buf;
	return true;
}

bool Window::within_budget(std::size_t n, Status &failure)
{
	if (reads_ == max_reads) {
		failure = Status::bound("PDF needs more than " + std::to_string(max_reads) + " reads to check");
		return false;
	}
	if (n > max_bytes_read - bytes_read_) {
		failure = Status::bound("PDF needs more than " + std::to_string(max_bytes_read >> 20) +
					" MiB read to check");
		return false;
	}
	++reads_;
	bytes_read_ += n;
	return true;
}

bool Window::read_exactly(std::uint64_t offset, char *to, std::size_t n, Status &failure)
{
	const long long got = src_.read(offset, reinterpret_cast<unsigned char *>(to), n);
	if (got < 0) {
		failure = Status::refused(read_error(got));
		return false;
	}
	if (static_cast<std::size_t>(got) != n) {
		failure = damaged("file shrank while being checked");
		return false;
	}
	return true;
}

} // namespace pdf_read
