// The classic check of one listed file: the head, the search policy for a
// compound file, and the search through its rest.
#include "classic/file_check.h"

#include "classic/marker_scan.h"
#include "formats/cfb/reader.h"
#include "platform/file_io.h"
#include "file_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Kind = ClassicVerdict::Kind;

// The search past the head of a compound file of at least head_bytes bytes
// whose head holds no marker: the whole file when its directory names the
// streams of an encrypted package, or when it is too damaged to say (as
// the search did before the directory was read); none when it names them
// not, since the text of a plain document may spell the marker too.
ClassicVerdict search_compound_file(int fd, const unsigned char *head, unsigned char *block,
				    std::size_t size)
{
	FileStat st;
	if (!stat_open_file(fd, &st))
		return {Kind::read_error};
	FileSource src(fd, st.size);
	switch (find_encryption_streams(src, head, head_bytes)) {
	case EncryptionStreams::not_both:
		return {};
	case EncryptionStreams::read_failed:
		return {Kind::read_error};
	case EncryptionStreams::both:
	case EncryptionStreams::damaged:
		break;
	}
	return search_rest(fd, head, block, size);
}

} // namespace

ClassicVerdict head_verdict(const unsigned char *head, std::size_t n)
{
	const long long at = find_marker(head, std::min<std::size_t>(n, head_bytes));
	if (at > 0)
		return encrypted_at(static_cast<unsigned long long>(at));
	return {};
}

EncryptionStreams find_encryption_streams(ByteSource &src, const unsigned char *head,
					  std::size_t head_len)
{
	CfbReader cfb(src, head, head_len);
	std::vector<CfbEntry> names;
	if (!cfb.open() || !cfb.children(cfb.root(), names))
		return cfb.read_failed() ? EncryptionStreams::read_failed : EncryptionStreams::damaged;
	const bool info = find_entry(names, "EncryptionInfo", CfbEntry::stream) != nullptr;
	const bool package = find_entry(names, "EncryptedPackage", CfbEntry::stream) != nullptr;
	// One of the pair without the other is a directory not to be trusted.
	if (info != package)
		return EncryptionStreams::damaged;
	return info ? EncryptionStreams::both : EncryptionStreams::not_both;
}

ClassicVerdict search_rest(int fd, const unsigned char *head, unsigned char *block,
			   std::size_t size)
{
	// The head held every marker that starts before its last 12 bytes;
	// those bytes open the first block, so a marker across the edge is found.
	constexpr std::size_t carry = marker_span - 1;
	std::uint64_t pos = head_bytes; // the next byte to read
	std::uint64_t base = head_bytes - carry; // the offset of block[0]
	std::size_t have = carry;
	std::uint64_t data_end = 0; // where the run of data at pos ends

	std::memcpy(block, head + head_bytes - carry, carry);
	for (;;) {
		if (pos >= data_end) {
			std::uint64_t start = 0;
			switch (find_data(fd, pos, &start, &data_end)) {
			case DataRun::none:
				return {};
			case DataRun::failed:
				return {Kind::read_error};
			case DataRun::found:
				break;
			}
			if (start > pos) {
				// A hole reads as zeros, and the marker holds no two
				// zeros in a row: no marker lies across one.
				pos = start;
				base = start;
				have = 0;
			}
		}
		if (pos >= classic_search_limit)
			return {Kind::read_error};
		const std::size_t want = static_cast<std::size_t>(
		    std::min<std::uint64_t>({size - have, data_end - pos, classic_search_limit - pos}));
		const long long got = read_at(fd, pos, block + have, want);
		if (got < 0)
			return {Kind::read_error};
		have += static_cast<std::size_t>(got);
		pos += static_cast<std::uint64_t>(got);
		const long long at = find_marker(block, have);
		if (at >= 0)
			return encrypted_at(base + static_cast<unsigned long long>(at));
		if (static_cast<std::size_t>(got) < want)
			return {};
		if (have >= carry) {
			std::memmove(block, block + have - carry, carry);
			base += have - carry;
			have = carry;
		}
	}
}

ClassicVerdict check_file(const char *name, unsigned char *block, std::size_t size)
{
	// Without blocking, and only a regular file: a FIFO or a device named in
	// the list must not hold the run up or feed it endless bytes.
	const int fd = open_for_reading(name, true);
	if (fd < 0)
		return {Kind::open_error};
	FileStat st;
	if (!stat_open_file(fd, &st) || !st.regular) {
		close_file(fd);
		return {Kind::open_error};
	}

	unsigned char head[head_bytes];
	bool failed;
	const std::size_t n = read_full(fd, head, head_bytes, &failed);
	ClassicVerdict verdict = head_verdict(head, n);
	if (verdict.kind == Kind::regular && failed)
		verdict = {Kind::read_error};
	else if (verdict.kind == Kind::regular && n == head_bytes && is_cfb_signature(head, n))
		verdict = search_compound_file(fd, head, block, size);
	close_file(fd);
	return verdict;
}
