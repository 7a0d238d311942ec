// The members of a ZIP archive for the look inside archives, over ZipReader.
#include "formats/zip/members.h"

#include "formats/zip/reader.h"

namespace {

class ZipMembers final : public MemberReader {
public:
	ZipMembers(ByteSource &src, ZipReader &listing, const unsigned char *head, std::size_t head_len)
	    : src_(src), listing_(listing), head_(head), head_len_(head_len)
	{
	}

	Status for_each(const std::function<bool(const ArchiveMember &)> &visit) override
	{
		const bool ok = listing_.for_each_entry(
		    [&](const ZipCentralEntry &e, std::string_view name, std::string_view) {
			    current_ = e;
			    current_.what = "member";
			    name_ = name;
			    ArchiveMember m;
			    m.name = name;
			    m.size = e.size;
			    m.stored_size = e.compressed_size;
			    m.folder = !name.empty() && name.back() == '/';
			    return visit(m);
		    });
		return ok ? Status() : listing_.failure();
	}

	Status read(const ArchiveMember &, const std::function<bool(std::string_view)> &take) override
	{
		if ((current_.flags & 1) != 0 || current_.method == zip_method_aes)
			return Status::unsupported("member is encrypted");
		if (listing_.split() && current_.disk != listing_.part())
			return Status::unsupported("member is in another part of a split ZIP archive");
		// A reader of its own for each member: the pieces a reader keeps
		// last as long as it does, and a listing may have many members.
		ZipReader data(src_, head_, head_len_);
		std::uint64_t offset = 0;
		if (!data.check_local_header(current_, name_, &offset))
			return data.failure();
		bool whole = false;
		if (!data.stream_data(current_, offset, current_.compressed_size, take, &whole))
			return data.failure();
		return {};
	}

private:
	ByteSource &src_;
	// The verdict's reader: its end records found, its directory's last
	// block in memory.
	ZipReader &listing_;
	// The file's head, which holds the first local headers.
	const unsigned char *head_;
	std::size_t head_len_;
	// The entry being visited, and its name, valid during the visit.
	ZipCentralEntry current_;
	std::string_view name_;
};

} // namespace

std::unique_ptr<MemberReader> zip_members(ByteSource &src, ZipReader &listing, const unsigned char *head,
					 std::size_t head_len)
{
	return std::make_unique<ZipMembers>(src, listing, head, head_len);
}
