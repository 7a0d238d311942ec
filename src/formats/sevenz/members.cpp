// The members of a 7z archive for the look inside archives: the listing
// that the reader parses from its end header (listing.cpp), then each
// member's folder decoded forward by liblzma's raw decoder.
#include "formats/sevenz/members.h"

#include "formats/core/failure_text.h"
#include "formats/sevenz/reader_parts.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace sevenz;

// Returns a method id in hexadecimal, as 7-Zip's documents write it:
// "030401" for PPMd.
std::string method_text(std::uint64_t id)
{
	static constexpr char digits[] = "0123456789ABCDEF";
	std::string t;
	do {
		t.insert(t.begin(), {digits[(id >> 4) & 0xF], digits[id & 0xF]});
		id >>= 8;
	} while (id != 0);
	return t;
}

class SevenzMembers final : public MemberReader {
public:
	explicit SevenzMembers(ByteSource &src) : src_(src) { data_.max_reads = LLONG_MAX; }

	Status for_each(const std::function<bool(const ArchiveMember &)> &visit) override;
	Status read(const ArchiveMember &, const std::function<bool(std::string_view)> &take) override;
	void count_skipped(std::function<bool(std::uint64_t)> spend) override { spend_ = std::move(spend); }

private:
	// Ok, or why folder `f` cannot be read (unsupported).
	Status out_of_reach(std::size_t f) const;
	// Starts the decoding of folder `f` from its start; ok or why not.
	Status open(std::size_t f);
	// Passes the next `n` bytes of the open folder to `sink`, until it
	// answers false; ok or why they cannot be had.
	Status pull(std::uint64_t n, const std::function<bool(std::string_view)> &sink);

	ByteSource &src_;
	Listing listing_;
	const Entry *current_ = nullptr;
	std::function<bool(std::uint64_t)> spend_;
	// The folder being decoded, where its decoding is, and the bytes
	// decoded and not yet passed on.
	Status fail_;
	Budget data_{src_, &fail_};
	std::size_t open_ = no_folder;
	std::unique_ptr<Chunks> decoder_;
	std::uint64_t pos_ = 0;
	const unsigned char *pending_ = nullptr;
	std::size_t pending_len_ = 0;
};

Status SevenzMembers::for_each(const std::function<bool(const ArchiveMember &)> &visit)
{
	unsigned char head[sevenz_signature_header_bytes];
	const long long got = src_.read(0, head, sizeof head);
	Status fail;
	if (got < 0)
		return Status::refused(read_error(got));
	Budget b{src_, &fail, head, static_cast<std::size_t>(got)};
	if (!read_listing(b, &listing_))
		return fail;
	for (const Entry &e : listing_.entries) {
		current_ = &e;
		ArchiveMember m;
		m.name = e.name;
		m.size = e.size;
		m.folder = e.folder;
		if (e.in != no_folder) {
			// A member's share of its folder's packed bytes, for the ratio.
			const Place &p = listing_.places[e.in];
			m.stored_size = e.size >= p.unpacked ? p.packed
							     : static_cast<std::uint64_t>(static_cast<long double>(p.packed) *
											  static_cast<long double>(e.size) /
											  static_cast<long double>(p.unpacked)) + 1;
		}
		if (!visit(m)) {
			current_ = nullptr;
			return {};
		}
	}
	current_ = nullptr;
	if (listing_.cut)
		return Status::bound("not listed past its first " + std::to_string(listing_.max_entries) + " members");
	return {};
}

Status SevenzMembers::out_of_reach(std::size_t f) const
{
	const Folder &folder = listing_.s.folders[f];
	if (folder.has_aes())
		return Status::unsupported("member is encrypted");
	if (folder.coders.size() != 1 || folder.packed_streams != 1)
		return Status::unsupported("member compressed by unsupported method: " +
					   std::to_string(folder.coders.size()) + " coders chained");
	const std::uint64_t id = folder.coders[0].method;
	if (id != method_copy && id != method_lzma && id != method_lzma2)
		return Status::unsupported("member compressed by unsupported method " + method_text(id));
	return {};
}

Status SevenzMembers::open(std::size_t f)
{
	fail_ = Status();
	pending_len_ = 0;
	pos_ = 0;
	open_ = f;
	static constexpr DecodedUse use{"a folder's", "a folder's packed stream", sevenz_max_member_dictionary};
	const Place &p = listing_.places[f];
	const Coder &coder = listing_.s.folders[f].coders[0];
	if (coder.method == method_copy) {
		decoder_ = std::make_unique<Region>(data_, p.at, std::min(p.packed, p.unpacked));
		return {};
	}
	auto d = std::make_unique<Decoded>(data_, p.at, p.packed, p.unpacked, use);
	const bool started = d->start(coder.method == method_lzma2, coder.props);
	decoder_ = std::move(d);
	if (!started) {
		open_ = no_folder;
		return fail_;
	}
	return {};
}

Status SevenzMembers::pull(std::uint64_t n, const std::function<bool(std::string_view)> &sink)
{
	while (n > 0) {
		if (pending_len_ == 0 && !decoder_->next(&pending_, &pending_len_)) {
			open_ = no_folder;
			return !fail_.ok() ? fail_ : Status::damaged(damage_text("a folder ends before its members do"));
		}
		const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, pending_len_));
		const std::string_view chunk(reinterpret_cast<const char *>(pending_), k);
		pending_ += k;
		pending_len_ -= k;
		pos_ += k;
		n -= k;
		if (!sink(chunk))
			return {};
	}
	return {};
}

Status SevenzMembers::read(const ArchiveMember &, const std::function<bool(std::string_view)> &take)
{
	if (current_ == nullptr || current_->in == no_folder)
		return {};
	const Entry &e = *current_;
	if (Status why = out_of_reach(e.in); !why.ok())
		return why;
	if (open_ != e.in || pos_ > e.offset)
		if (Status why = open(e.in); !why.ok())
			return why;
	// The members before it in a solid folder are decoded to reach it.
	bool spent = true;
	if (Status why = pull(e.offset - pos_, [&](std::string_view skipped) {
		    spent = !spend_ || spend_(skipped.size());
		    return spent;
	    });
	    !why.ok())
		return why;
	if (!spent)
		return Status::bound("not checked: the members before it unpack past the bound");
	bool whole = true;
	std::uint32_t crc = 0;
	const std::uint64_t start = pos_;
	if (Status why = pull(e.size, [&](std::string_view chunk) {
		    crc = lzma_crc32(reinterpret_cast<const std::uint8_t *>(chunk.data()), chunk.size(), crc);
		    whole = take(chunk);
		    return whole;
	    });
	    !why.ok())
		return why;
	if (whole && pos_ - start == e.size && e.crc && *e.crc != crc)
		return Status::damaged(damage_text("a member's CRC does not match"));
	return {};
}

} // namespace

std::unique_ptr<MemberReader> sevenz_members(ByteSource &src)
{
	return std::make_unique<SevenzMembers>(src);
}
