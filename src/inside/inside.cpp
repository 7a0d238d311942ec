// The look inside archives: each wanted member unpacked into memory, or a
// spill past the memory bounds, within the bounds, checked by classify, and
// looked inside when it is a plain archive itself.
#include "inside/inside.h"

#include "inside/archive.h"
#include "formats/core/failure_text.h"
#include "formats/format_table.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// Returns `n` bytes as text: in MiB when they are whole MiB, else in bytes.
// Example: size_text(64 << 20) gives "64 MiB"; size_text(1000) "1000 bytes".
std::string size_text(std::uint64_t n)
{
	return n != 0 && n % mib == 0 ? std::to_string(n / mib) + " MiB" : std::to_string(n) + " bytes";
}

// A member's bytes as they are unpacked: in memory up to `room` bytes, then
// all of them in a spill opened by `open`.
class MemberBytes {
public:
	MemberBytes(std::uint64_t room, const SpillOpener &open) : room_(room), open_(open) {}

	// Appends `chunk`. Returns ok, or why it could not be kept.
	Status append(std::string_view chunk)
	{
		size_ += chunk.size();
		if (spill_ == nullptr && !spill_at_once_ && bytes_.size() + chunk.size() <= room_) {
			bytes_.append(chunk);
			return {};
		}
		if (spill_ == nullptr) {
			const Status opened = open_ ? open_(&spill_) : Status::invalid("not possible here");
			if (!opened.ok() || spill_ == nullptr)
				return Status::bound("too large to look inside: more than " + size_text(room_) +
						     ", and no temporary file: " + opened.text());
			const std::string_view held = bytes_;
			if (Status kept = held.empty() ? Status() : spill_->append(held); !kept.ok())
				return kept;
			// The memory goes back as soon as the bytes are in the spill.
			std::string().swap(bytes_);
		}
		return spill_->append(chunk);
	}

	// Told that `n` bytes are coming: reserves the memory for them when
	// they are to stay there, else spills them from the first byte, so that
	// memory holds none of a member the listing says is large.
	void expect(std::uint64_t n)
	{
		if (n <= room_)
			bytes_.reserve(static_cast<std::size_t>(n));
		else
			spill_at_once_ = true;
	}

	std::uint64_t size() const { return size_; }
	// The bytes held in memory: all of them, unless spilled.
	std::uint64_t in_memory() const { return bytes_.size(); }
	std::string_view memory() const { return bytes_; }

	// The bytes as a source, wherever they are.
	ByteSource &source()
	{
		if (spill_ != nullptr)
			return *spill_;
		if (!memory_)
			memory_.emplace(bytes_);
		return *memory_;
	}

private:
	std::uint64_t room_;
	const SpillOpener &open_;
	std::string bytes_;
	std::unique_ptr<MemberSpill> spill_;
	std::optional<MemorySource> memory_;
	std::uint64_t size_ = 0;
	bool spill_at_once_ = false;
};

// The bytes that the members around a member hold while it is checked: in
// memory, and in all with the spilled ones.
struct Held {
	std::uint64_t memory = 0, total = 0;
};

// One look inside a file: its bounds, what it has spent of them, and the
// records so far.
class Inside {
public:
	explicit Inside(const InsideOptions &options) : o_(options), l_(options.limits) {}

	// Checks the members that `reader` gives of an archive whose names from
	// the file are `names_`, at nesting level `depth` (1 for the file's
	// own), while `held` bytes of the archives around it are kept. Returns
	// ok or why the listing failed.
	Status walk(MemberReader &reader, unsigned depth, Held held);

	std::vector<MemberCheck> records;

private:
	// Checks the member `m` of `reader`; false when the walk stops.
	bool check(MemberReader &reader, const ArchiveMember &m, unsigned depth, Held held);
	// Unpacks `m` into `bytes` within the bounds; returns ok or why not.
	Status unpack(MemberReader &reader, const ArchiveMember &m, Held held, MemberBytes &bytes);
	// Adds the record of the member at names_ with verdict `c`.
	void add(Classification c, std::uint64_t size)
	{
		records.push_back(MemberCheck{names_, std::move(c), size});
	}

	const InsideOptions &o_;
	const InsideLimits &l_;
	std::vector<std::string> names_;
	std::uint64_t checked_ = 0, unpacked_ = 0;
	// Set by a bound that ends the whole look, not one member.
	bool stopped_ = false;
};

Status Inside::walk(MemberReader &reader, unsigned depth, Held held)
{
	// Bytes unpacked only to reach a member count against the total too.
	reader.count_skipped([this](std::uint64_t n) {
		unpacked_ += n;
		if (unpacked_ > l_.max_total)
			stopped_ = true;
		return !stopped_;
	});
	std::uint64_t listed = 0;
	return reader.for_each([&](const ArchiveMember &m) {
		if (++listed > l_.max_listed) {
			names_.emplace_back(m.name);
			add(error_of("not checked: the archive lists more than " +
				     std::to_string(l_.max_listed) + " members"),
			    m.size);
			names_.pop_back();
			return false;
		}
		if (m.folder || !o_.wanted(m.name))
			return true;
		names_.emplace_back(m.name);
		const bool more = check(reader, m, depth, held);
		names_.pop_back();
		return more;
	});
}

Status Inside::unpack(MemberReader &reader, const ArchiveMember &m, Held held, MemberBytes &bytes)
{
	const std::uint64_t room = l_.max_held > held.total ? l_.max_held - held.total : 0;
	const std::uint64_t most = std::min(l_.max_member, room);
	const Status too_large = Status::bound(most == l_.max_member
						       ? "too large to look inside: more than " + size_text(most)
						       : "too large to look inside: more than " + size_text(l_.max_held) +
							     " of members held at once");
	const Status too_dense = Status::bound("not checked: unpacks to more than " + std::to_string(l_.max_ratio) +
					       " times its stored size");
	const Status too_much = Status::bound("not checked: the archive unpacks to more than " +
					      size_text(l_.max_total) + " in all");
	const auto dense = [&](std::uint64_t n) {
		return n > l_.ratio_grace && n / l_.max_ratio > std::max<std::uint64_t>(m.stored_size, 1);
	};
	// What the listing states is checked first, at no cost; what the data
	// give, as they come, since a listing may lie.
	if (m.size > most)
		return too_large;
	if (dense(m.size))
		return too_dense;
	if (m.size > l_.max_total - unpacked_) {
		stopped_ = true;
		return too_much;
	}
	bytes.expect(m.size);
	Status over;
	const Status why = reader.read(m, [&](std::string_view chunk) {
		unpacked_ += chunk.size();
		if (bytes.size() + chunk.size() > most)
			over = too_large;
		else if (dense(bytes.size() + chunk.size()))
			over = too_dense;
		else if (unpacked_ > l_.max_total)
			over = too_much, stopped_ = true;
		else
			over = bytes.append(chunk);
		return over.ok();
	});
	return !over.ok() ? over : stopped_ ? too_much : why;
}

bool Inside::check(MemberReader &reader, const ArchiveMember &m, unsigned depth, Held held)
{
	if (++checked_ > l_.max_checked) {
		add(error_of("not checked: more than " + std::to_string(l_.max_checked) +
			     " members to check"),
		    m.size);
		stopped_ = true;
		return false;
	}
	const std::uint64_t memory_room = l_.max_memory > held.memory ? l_.max_memory - held.memory : 0;
	MemberBytes bytes(std::min(l_.max_in_memory, memory_room), o_.spill);
	if (const Status why = unpack(reader, m, held, bytes); !why.ok()) {
		add(error_of(why), m.size);
		return !stopped_;
	}
	ByteSource &src = bytes.source();
	// The verdict on a member of an archive's name hands on what it read,
	// for the walk of its own members.
	std::unique_ptr<Findings> found;
	add(classify(src, VerdictContext{m.name, o_.bank, is_archive_name(m.name) ? &found : nullptr}),
	    bytes.size());
	if (records.back().classification.verdict != Classification::Verdict::regular || found == nullptr ||
	    !is_archive_to_open(m.name, *found))
		return true;
	if (depth >= l_.max_depth) {
		records.back().classification =
		    error_of("not looked inside: archives nested more than " + std::to_string(l_.max_depth) +
			     " deep");
		return true;
	}
	const std::size_t at = records.size() - 1;
	const Held inner_held{held.memory + bytes.in_memory(), held.total + bytes.size()};
	if (const Status why = walk(*found->members(), depth + 1, inner_held); !why.ok())
		records[at].classification = error_of(why);
	return !stopped_;
}

} // namespace

std::vector<MemberCheck> look_inside(Findings &found, const InsideOptions &options, Status *failed)
{
	Inside inside(options);
	*failed = inside.walk(*found.members(), 1, Held{});
	return std::move(inside.records);
}

std::vector<MemberCheck> look_inside(ByteSource &src, std::string_view path,
				     const InsideOptions &options, Status *failed)
{
	std::unique_ptr<Findings> found;
	classify(src, VerdictContext{path, nullptr, &found});
	if (found == nullptr || !is_archive_to_open(path, *found))
		return {};
	return look_inside(*found, options, failed);
}
