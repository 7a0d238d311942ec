// The reader of compound files: sectors read on demand and kept, none read
// twice; chains followed by one walker, only as far as a lookup needs.
#include "formats/cfb/reader.h"

#include "text/ascii.h"
#include "text/little_endian.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t no_stream = 0xFFFFFFFF;
constexpr std::uint32_t mini_sector_size = 64;
constexpr std::uint64_t mini_stream_cutoff = 4096;
constexpr std::uint32_t entry_bytes = 128;
constexpr std::size_t head_difat_entries = 109;

const char damaged[] = "damaged compound file: ";
const char truncated[] = "truncated compound file";

} // namespace

bool is_cfb_signature(const unsigned char *head, std::size_t n)
{
	static const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
	return n >= sizeof signature && std::memcmp(head, signature, sizeof signature) == 0;
}

bool CfbEntry::named(std::string_view ascii) const
{
	if (ascii.size() != name_len)
		return false;
	for (std::size_t k = 0; k < name_len; ++k)
		if (ascii_upper(name[k]) !=
		    ascii_upper(static_cast<char16_t>(static_cast<unsigned char>(ascii[k]))))
			return false;
	return true;
}

const CfbEntry *find_entry(const std::vector<CfbEntry> &entries, std::string_view ascii,
			   CfbEntry::Type type)
{
	for (const CfbEntry &e : entries) {
		const bool kind = e.type == type || (type == CfbEntry::storage && e.is_storage());
		if (kind && e.named(ascii))
			return &e;
	}
	return nullptr;
}

// Puts `v`, which is not there, in its slot of the table, which has room.
void SeenSet::place(std::uint32_t v)
{
	const std::size_t mask = table_.size() - 1;
	// Fibonacci hashing spreads the runs of sector numbers that chains are.
	std::size_t at = (static_cast<std::size_t>(v) * 2654435761u) & mask;
	while (table_[at] != free_slot)
		at = (at + 1) & mask;
	table_[at] = v;
}

// Doubles the table (or makes its first, from the short list) and puts
// every number back.
void SeenSet::grow()
{
	std::vector<std::uint32_t> old(std::max<std::size_t>(table_.size() * 2, 128), free_slot);
	old.swap(table_);
	if (old.empty()) {
		for (std::size_t k = 0; k < n_; ++k)
			if (small_[k] == free_slot)
				has_free_slot_value_ = true;
			else
				place(small_[k]);
		return;
	}
	for (const std::uint32_t v : old)
		if (v != free_slot)
			place(v);
}

bool SeenSet::insert_hashed(std::uint32_t v)
{
	if (v == free_slot) {
		if (has_free_slot_value_)
			return false;
		has_free_slot_value_ = true;
		++n_;
		return true;
	}
	const std::size_t mask = table_.size() - 1;
	for (std::size_t at = (static_cast<std::size_t>(v) * 2654435761u) & mask;; at = (at + 1) & mask) {
		if (table_[at] == v)
			return false;
		if (table_[at] == free_slot)
			break;
	}
	if (2 * (n_ + 1) > table_.size())
		grow();
	place(v);
	++n_;
	return true;
}

CfbReader::CfbReader(ByteSource &src, const unsigned char *head, std::size_t head_len)
    : src_(src), head_(head), head_len_(head_len), file_size_(src.size())
{
	difat_.what = "DIFAT";
	difat_.links = Links::difat;
	directory_.what = "directory";
	mini_fat_.what = "mini FAT sector";
	mini_stream_.what = "mini stream";
	mini_stream_.stops_at_cut = true;
}

bool CfbReader::fail(std::string reason)
{
	if (failure_.ok())
		failure_ = Status::damaged(std::move(reason));
	return false;
}

bool CfbReader::open()
{
	if (head_len_ < cfb_header_bytes)
		return fail(truncated);
	if (!is_cfb_signature(head_, head_len_))
		return fail("not a compound file");
	shift_ = le16(head_ + 30);
	if (shift_ != 9 && shift_ != 12)
		return fail(std::string(damaged) + "unknown sector size");
	sector_size_ = 1u << shift_;
	v3_ = shift_ == 9;
	// Sector s lies at (s + 1) * size: the header fills sector -1.
	sectors_ = file_size_ > sector_size_ ? (file_size_ - 1) / sector_size_ : 0;
	sectors_ = std::min<std::uint64_t>(sectors_, max_regular_sector + 1ull);
	fat_sectors_ = le32(head_ + 44);
	fat_capacity_ = static_cast<std::uint64_t>(fat_sectors_) << (shift_ - 2);
	directory_.start = le32(head_ + 48);
	mini_fat_.start = le32(head_ + 60);
	difat_.start = le32(head_ + 68);
	for (std::size_t k = 0; k < head_difat_entries; ++k)
		difat_head_[k] = le32(head_ + 76 + 4 * k);

	if (!entry(0, root_))
		return false;
	if (root_.type != CfbEntry::root)
		return fail(std::string(damaged) + "no root entry");
	return check_directory();
}

bool CfbReader::check_sector(std::uint32_t s, const char *what)
{
	if (s > max_regular_sector)
		return fail(std::string(damaged) + what + " chain is broken");
	if (s >= sectors_) {
		// A sector that the FAT could describe was cut off the end of the
		// file; one beyond even that was never a sector of it.
		if (s < fat_capacity_)
			return fail(truncated);
		return fail(std::string(damaged) + what + " chain leaves the file");
	}
	return true;
}

bool CfbReader::read_at(std::uint64_t offset, unsigned char *buf, std::size_t n)
{
	const std::size_t avail =
	    offset < file_size_ ? static_cast<std::size_t>(std::min<std::uint64_t>(n, file_size_ - offset)) : 0;
	// The last sector may end short of its size: what is missing reads as
	// zeros, as it would from a sector padded out.
	std::memset(buf + avail, 0, n - avail);
	if (avail == 0)
		return true;
	if (offset + avail <= head_len_) {
		std::memcpy(buf, head_ + offset, avail);
		return true;
	}
	if (reads_ >= cfb_max_reads) {
		if (failure_.ok())
			failure_ = Status::bound("compound file too fragmented: more than " +
						 std::to_string(cfb_max_reads) + " reads");
		return false;
	}
	++reads_;
	const long long got = src_.read(offset, buf, avail);
	if (got < 0) {
		if (failure_.ok())
			failure_ = Status::refused(read_error(got));
		return false;
	}
	if (static_cast<std::size_t>(got) < avail)
		return fail(truncated);
	return true;
}

// The bytes of sector `s` when they are in memory already, in the head or
// in a run read before; nullptr when they are not.
const unsigned char *CfbReader::held(std::uint32_t s) const
{
	const std::uint64_t offset = (s + 1ull) << shift_;
	if (offset + sector_size_ <= head_len_)
		return head_ + offset;
	const auto after = std::upper_bound(runs_.begin(), runs_.end(), s,
					    [](std::uint32_t v, const Run &r) { return v < r.first; });
	if (after == runs_.begin())
		return nullptr;
	const Run &r = *(after - 1);
	if (s - r.first >= r.count)
		return nullptr;
	return r.bytes.get() + (static_cast<std::size_t>(s - r.first) << shift_);
}

// The first sector after `s` that a run read before holds, or more than any
// sector number when there is none: a read from `s` stops before it.
std::uint64_t CfbReader::next_held(std::uint32_t s) const
{
	const auto after = std::upper_bound(runs_.begin(), runs_.end(), s,
					    [](std::uint32_t v, const Run &r) { return v < r.first; });
	return after == runs_.end() ? std::uint64_t{1} << 33 : after->first;
}

// Reads the `count` sectors from `first` on in one read and keeps them.
const unsigned char *CfbReader::fetch(std::uint32_t first, std::uint64_t count)
{
	Run run;
	run.first = first;
	run.count = count;
	const std::size_t bytes = static_cast<std::size_t>(count << shift_);
	// Filled by the read: no zeros first.
	run.bytes = std::make_unique_for_overwrite<unsigned char[]>(bytes);
	if (!read_at((first + 1ull) << shift_, run.bytes.get(), bytes))
		return nullptr;
	const auto after = std::upper_bound(runs_.begin(), runs_.end(), first,
					    [](std::uint32_t v, const Run &r) { return v < r.first; });
	return runs_.insert(after, std::move(run))->bytes.get();
}

const unsigned char *CfbReader::sector(std::uint32_t s)
{
	if (const unsigned char *bytes = held(s))
		return bytes;
	// The sectors after this one come in the same read, up to one already
	// held: the FAT, the directory and the streams of a small file lie
	// together, and one read of 4 KiB costs about what one of 512 bytes does.
	std::uint64_t count = std::max<std::uint64_t>(cluster_bytes >> shift_, 1);
	count = std::min(count, s < sectors_ ? sectors_ - s : 1);
	count = std::min(count, next_held(s) - s);
	return fetch(s, count);
}

long long CfbReader::fat_sector(std::uint32_t index)
{
	if (index >= fat_sectors_)
		return fail(std::string(damaged) + "FAT too short"), -1;
	std::uint32_t s;
	if (index < head_difat_entries) {
		s = difat_head_[index];
	} else {
		// Each DIFAT sector lists per FAT sectors, then the next DIFAT sector.
		const std::uint32_t per = (sector_size_ / 4) - 1;
		const long long d = chain_at(difat_, (index - head_difat_entries) / per);
		if (d < 0)
			return -1;
		const unsigned char *bytes = sector(static_cast<std::uint32_t>(d));
		if (bytes == nullptr)
			return -1;
		s = le32(bytes + 4 * ((index - head_difat_entries) % per));
	}
	if (s > max_regular_sector)
		return fail(std::string(damaged) + "FAT sector missing from the DIFAT"), -1;
	if (!check_sector(s, "DIFAT"))
		return -1;
	return s;
}

long long CfbReader::fat_next(std::uint32_t s)
{
	const long long fs = fat_sector(s >> (shift_ - 2));
	if (fs < 0)
		return -1;
	const unsigned char *fat = sector(static_cast<std::uint32_t>(fs));
	if (fat == nullptr)
		return -1;
	return le32(fat + 4 * (s & ((sector_size_ / 4) - 1)));
}

long long CfbReader::mini_fat_next(std::uint32_t m)
{
	const long long s = chain_at(mini_fat_, m >> (shift_ - 2));
	if (s < 0)
		return -1;
	const unsigned char *bytes = sector(static_cast<std::uint32_t>(s));
	if (bytes == nullptr)
		return -1;
	return le32(bytes + 4 * (m & ((sector_size_ / 4) - 1)));
}

// The link that follows `link` in `chain`, or -1 with the reason set.
long long CfbReader::next_link(const Chain &chain, std::uint32_t link)
{
	switch (chain.links) {
	case Links::fat:
		return fat_next(link);
	case Links::mini_fat:
		return mini_fat_next(link);
	case Links::difat:
		break;
	}
	const unsigned char *bytes = sector(link);
	if (bytes == nullptr)
		return -1;
	return le32(bytes + sector_size_ - 4);
}

// Whether `link` may be a link of `chain`: a sector within the file, or a
// mini sector within the mini stream.
bool CfbReader::check_link(const Chain &chain, std::uint32_t link)
{
	if (chain.links != Links::mini_fat)
		return check_sector(link, chain.what);
	if (link > max_regular_sector)
		return fail(std::string(damaged) + chain.what + " chain is broken");
	if (static_cast<std::uint64_t>(link) * mini_sector_size >= root_.size)
		return fail(std::string(damaged) + chain.what + " chain leaves the mini stream");
	return true;
}

// The one walker of chains: follows `chain` to its link at `pos`, checking
// each new link for the chain's end, its range and a loop, and returns it,
// or -1 with the reason set. With `ended` given, a chain that ends before
// `pos` sets it and gives -1 with no reason: the caller asked for its end.
long long CfbReader::chain_at(Chain &chain, std::size_t pos, bool *ended)
{
	while (chain.sectors.size() <= pos) {
		std::uint32_t next = chain.start;
		if (!chain.sectors.empty()) {
			const long long v = next_link(chain, chain.sectors.back());
			if (v < 0)
				return -1;
			next = static_cast<std::uint32_t>(v);
		}
		if (next == end_of_chain && ended != nullptr && !chain.sectors.empty())
			return *ended = true, -1;
		// A DIFAT sector may end its chain with a free entry too.
		if (next == end_of_chain || (chain.links == Links::difat && next == no_stream))
			return fail(std::string(damaged) + chain.what + " chain ends early"), -1;
		// The file ends before this sector, which the FAT could describe:
		// what comes before it is all there is of the stream.
		if (chain.stops_at_cut && next <= max_regular_sector && next >= sectors_ && next < fat_capacity_)
			return chain.cut = true, -1;
		if (!check_link(chain, next))
			return -1;
		if (!chain.seen.insert(next))
			return fail(std::string(damaged) + chain.what + " chain loops"), -1;
		chain.sectors.push_back(next);
	}
	return chain.sectors[pos];
}

// Follows the directory's chain to its end and reads all its sectors, those
// in a row up to 64 KiB at once; `count` becomes the number of sectors.
// Fails past cfb_max_entries entries.
bool CfbReader::read_directory(std::size_t &count)
{
	const std::size_t per = sector_size_ / entry_bytes;
	count = 0;
	for (bool ended = false; !ended;) {
		if (chain_at(directory_, count, &ended) < 0) {
			if (!ended)
				return false;
		} else if (++count * per > cfb_max_entries) {
			return fail(std::string(damaged) + "too many directory entries");
		}
	}
	constexpr std::size_t most_bytes = 64 * 1024;
	const std::vector<std::uint32_t> &sectors = directory_.sectors;
	for (std::size_t k = 0; k < count;) {
		const std::uint32_t s = sectors[k];
		std::size_t run = 1;
		if (held(s) == nullptr) {
			const std::uint64_t limit = next_held(s);
			while (k + run < count && sectors[k + run] == s + run && s + run < limit &&
			       (run + 1) * sector_size_ <= most_bytes)
				++run;
			if (fetch(s, run) == nullptr)
				return false;
		}
		k += run;
	}
	return true;
}

// The check of the whole directory that open() makes: the tree walked from
// the root through every storage, each entry given to the storage whose tree
// reaches it first and checked to be of a storage's or a stream's type, then
// every entry not reached free. An entry cut off the tree would hide a
// stream, EncryptionInfo say, from every lookup. A link to an entry reached
// before (an ancestor, the root, an entry of another storage) is a loop
// that ends its branch, as the established readers walk the tree: what it
// cut off is still outside the tree. An entry of the unused type that the
// tree reaches is no entry, as those readers take it: it ends its branch,
// its links (which no writer set) not followed, so that what only they
// reach is outside the tree.
bool CfbReader::check_directory()
{
	std::size_t count = 0;
	if (!read_directory(count))
		return false;
	const std::size_t n = count * (sector_size_ / entry_bytes);
	owner_.assign(n, no_owner);
	owner_[0] = 0;
	// Each storage's tree is walked whole before those of the storages in
	// it, so that an entry linked from two trees belongs to the one nearer
	// the root. Each storage is listed once, as each entry is met once.
	std::vector<std::pair<std::uint32_t, std::uint32_t>> storages{{0, root_.child}};
	std::vector<std::uint32_t> todo;
	for (std::size_t k = 0; k < storages.size(); ++k) {
		const std::uint32_t parent = storages[k].first;
		if (storages[k].second != no_stream)
			todo.push_back(storages[k].second);
		while (!todo.empty()) {
			const std::uint32_t id = todo.back();
			todo.pop_back();
			if (id >= n)
				return fail(std::string(damaged) + "directory tree leaves the directory");
			if (owner_[id] != no_owner)
				continue;
			owner_[id] = parent;
			CfbEntry e;
			if (!entry(id, e))
				return false;
			// An entry that the tree reaches and the file's end cuts off
			// would read as a free one and hide what it holds.
			const std::uint32_t per = sector_size_ / entry_bytes;
			if (in_file(directory_.sectors[id / per], (id % per) * entry_bytes, entry_bytes) < entry_bytes)
				return fail(truncated);
			if (e.type == CfbEntry::unused)
				continue;
			if (e.type != CfbEntry::storage && e.type != CfbEntry::stream)
				return fail(std::string(damaged) + "directory entry " + std::to_string(id) +
					    " of invalid type " + std::to_string(e.type));
			if (e.left != no_stream)
				todo.push_back(e.left);
			if (e.right != no_stream)
				todo.push_back(e.right);
			if (e.is_storage())
				storages.push_back({id, e.child});
		}
	}
	for (std::uint32_t id = 1; id < n; ++id) {
		if (owner_[id] != no_owner)
			continue;
		CfbEntry e;
		if (!entry(id, e))
			return false;
		if (e.type != CfbEntry::unused)
			return fail(std::string(damaged) + "directory entry " + std::to_string(id) +
				    " outside the tree");
	}
	return true;
}

bool CfbReader::entry(std::uint32_t id, CfbEntry &out)
{
	const std::uint32_t per = sector_size_ / entry_bytes;
	const long long s = chain_at(directory_, id / per);
	if (s < 0)
		return false;
	const unsigned char *bytes = sector(static_cast<std::uint32_t>(s));
	if (bytes == nullptr)
		return false;
	const unsigned char *e = bytes + (id % per) * entry_bytes;

	out = CfbEntry{};
	out.id = id;
	out.type = e[66];
	// A name whose length is no whole count of code units within the field
	// matches nothing.
	const std::uint16_t len = le16(e + 64);
	if (len >= 2 && len <= 64 && len % 2 == 0) {
		out.name_len = len / 2 - 1;
		for (std::size_t k = 0; k < out.name_len; ++k)
			out.name[k] = static_cast<char16_t>(le16(e + 2 * k));
	}
	out.left = le32(e + 68);
	out.right = le32(e + 72);
	out.child = le32(e + 76);
	out.start = le32(e + 116);
	// Old writers left the high half of a version 3 size uninitialised.
	out.size = v3_ ? le32(e + 120) : le64(e + 120);
	return true;
}

// Whether `stream`, of regular sectors, says it is larger than the file: its
// chain ends before its size, and is read as far as it goes.
bool CfbReader::runs_past_end(const CfbEntry &stream) const
{
	return stream.size >= mini_stream_cutoff && stream.size > file_size_;
}

// How many of the `n` bytes from byte `within` of sector `s` on the file
// holds: fewer in a last sector that the file cuts short.
std::size_t CfbReader::in_file(std::uint32_t s, std::size_t within, std::size_t n) const
{
	const std::uint64_t at = ((s + 1ull) << shift_) + within;
	return at >= file_size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, file_size_ - at));
}

bool CfbReader::children(const CfbEntry &parent, std::vector<CfbEntry> &out)
{
	out.clear();
	std::vector<std::uint32_t> todo;
	SeenSet seen;
	if (parent.child != no_stream)
		todo.push_back(parent.child);
	while (!todo.empty()) {
		const std::uint32_t id = todo.back();
		todo.pop_back();
		// open() gave each entry it reached to one storage's tree: a link
		// to one of another tree, or met before in this one, ends its
		// branch as it did there.
		if (id >= owner_.size() || owner_[id] != parent.id || !seen.insert(id))
			continue;
		if (seen.size() > cfb_max_entries)
			return fail(std::string(damaged) + "too many directory entries");
		CfbEntry e;
		if (!entry(id, e))
			return false;
		// An unused entry ends its branch, as open() took it.
		if (e.type == CfbEntry::unused)
			continue;
		// open() found every other entry of the tree a storage or a stream.
		if (e.type != CfbEntry::storage && e.type != CfbEntry::stream)
			return fail(std::string(damaged) + "directory entry " + std::to_string(id) +
				    " of invalid type " + std::to_string(e.type));
		if (e.left != no_stream)
			todo.push_back(e.left);
		if (e.right != no_stream)
			todo.push_back(e.right);
		out.push_back(e);
	}
	return true;
}

bool CfbReader::mini_stream_ready()
{
	if (mini_checked_)
		return true;
	// A mini stream whose size runs past the end of the file is read as far
	// as its chain goes: a mini sector past that is a chain cut short.
	mini_stream_.start = root_.start;
	mini_checked_ = true;
	return true;
}

// Reads the first `want` bytes of a stream stored in the mini stream, mini
// sector by mini sector through the mini FAT.
long long CfbReader::read_mini_stream(const CfbEntry &stream, unsigned char *buf, std::size_t want)
{
	if (!mini_stream_ready())
		return -1;
	Chain chain;
	chain.start = stream.start;
	chain.what = "mini FAT";
	chain.links = Links::mini_fat;
	for (std::size_t k = 0, done = 0; done < want; ++k, done += mini_sector_size) {
		const long long m = chain_at(chain, k);
		if (m < 0)
			return -1;
		const std::uint64_t at = static_cast<std::uint64_t>(m) * mini_sector_size;
		const long long s = chain_at(mini_stream_, static_cast<std::size_t>(at >> shift_));
		if (s < 0) {
			if (!mini_stream_.cut)
				return -1;
			cut_ = true;
			return static_cast<long long>(done);
		}
		const unsigned char *bytes = sector(static_cast<std::uint32_t>(s));
		if (bytes == nullptr)
			return -1;
		const std::size_t within = static_cast<std::size_t>(at & (sector_size_ - 1));
		const std::size_t n = std::min<std::size_t>(mini_sector_size, want - done);
		const std::size_t held_here = in_file(static_cast<std::uint32_t>(s), within, n);
		std::memcpy(buf + done, bytes + within, held_here);
		if (held_here < n) {
			cut_ = true;
			return static_cast<long long>(done + held_here);
		}
	}
	return static_cast<long long>(want);
}

// Reads the first `want` bytes of a stream stored in regular sectors: its
// chain first, then the sectors, those in a row in one read, those read
// before from memory. A stream whose size runs past the end of the file is
// read as far as its chain goes: fewer bytes when it ends first.
long long CfbReader::read_sectors(const CfbEntry &stream, unsigned char *buf, std::size_t want)
{
	std::size_t count = (want + sector_size_ - 1) >> shift_;
	Chain chain;
	chain.start = stream.start;
	chain.what = "FAT";
	chain.stops_at_cut = true;
	bool ended = false;
	if (chain_at(chain, count - 1, runs_past_end(stream) ? &ended : nullptr) < 0) {
		if (!ended && !chain.cut)
			return -1;
		cut_ = chain.cut;
		count = chain.sectors.size();
		want = count << shift_;
	}
	const std::vector<std::uint32_t> &sectors = chain.sectors;
	// Only the file's last sector may end short of the file: the stream
	// ends where it does.
	for (std::size_t k = 0; k < count; ++k) {
		const std::size_t from = k << shift_;
		const std::size_t need = std::min<std::size_t>(sector_size_, want - from);
		const std::size_t held_here = in_file(sectors[k], 0, need);
		if (held_here < need) {
			cut_ = true;
			want = from + held_here;
			count = k + (held_here > 0 ? 1 : 0);
			break;
		}
	}
	for (std::size_t k = 0; k < count;) {
		const std::uint32_t s = sectors[k];
		std::size_t run = 1;
		const unsigned char *bytes = held(s);
		if (bytes == nullptr) {
			const std::uint64_t limit = next_held(s);
			while (k + run < count && sectors[k + run] == s + run && s + run < limit)
				++run;
			bytes = fetch(s, run);
			if (bytes == nullptr)
				return -1;
		}
		const std::size_t from = k << shift_;
		std::memcpy(buf + from, bytes, std::min(run << shift_, want - from));
		k += run;
	}
	return static_cast<long long>(want);
}

long long CfbReader::read_stream(const CfbEntry &stream, unsigned char *buf, std::size_t n)
{
	cut_ = false;
	const std::size_t want = static_cast<std::size_t>(
	    std::min<std::uint64_t>({n, stream.size, cfb_max_read}));
	if (want == 0)
		return 0;
	if (stream.size < mini_stream_cutoff)
		return read_mini_stream(stream, buf, want);
	return read_sectors(stream, buf, want);
}

long long CfbReader::read_stream_at(const CfbEntry &stream, std::uint64_t offset, unsigned char *buf,
				    std::size_t n)
{
	cut_ = false;
	if (offset >= stream.size)
		return 0;
	const std::size_t want = static_cast<std::size_t>(
	    std::min<std::uint64_t>({n, stream.size - offset, cfb_max_read}));
	if (want == 0)
		return 0;
	const bool mini = stream.size < mini_stream_cutoff;
	if (mini && !mini_stream_ready())
		return -1;
	if (at_stream_ != stream.id || at_chain_.start != stream.start) {
		at_chain_ = Chain{};
		at_chain_.start = stream.start;
		at_chain_.what = mini ? "mini FAT" : "FAT";
		at_chain_.links = mini ? Links::mini_fat : Links::fat;
		at_chain_.stops_at_cut = !mini;
		at_stream_ = stream.id;
	}
	// A link of the chain is a mini sector of the mini stream, or a sector.
	const std::uint32_t unit = mini ? mini_sector_size : sector_size_;
	for (std::size_t done = 0; done < want;) {
		const std::uint64_t pos = offset + done;
		bool ended = false;
		const long long link = chain_at(at_chain_, static_cast<std::size_t>(pos / unit),
						!mini && runs_past_end(stream) ? &ended : nullptr);
		if (link < 0) {
			cut_ = at_chain_.cut;
			return ended || at_chain_.cut ? static_cast<long long>(done) : -1;
		}
		const std::size_t within = static_cast<std::size_t>(pos % unit);
		std::uint64_t at = (static_cast<std::uint64_t>(link) << shift_) + within;
		std::uint32_t s = static_cast<std::uint32_t>(link);
		if (mini) {
			at = static_cast<std::uint64_t>(link) * mini_sector_size + within;
			const long long m = chain_at(mini_stream_, static_cast<std::size_t>(at >> shift_));
			if (m < 0) {
				cut_ = mini_stream_.cut;
				return cut_ ? static_cast<long long>(done) : -1;
			}
			s = static_cast<std::uint32_t>(m);
		}
		const unsigned char *bytes = sector(s);
		if (bytes == nullptr)
			return -1;
		const std::size_t from = static_cast<std::size_t>(at & (sector_size_ - 1));
		const std::size_t k = std::min<std::size_t>(unit - within, want - done);
		const std::size_t held_here = in_file(s, from, k);
		std::memcpy(buf + done, bytes + from, held_here);
		done += held_here;
		if (held_here < k) {
			cut_ = true;
			return static_cast<long long>(done);
		}
	}
	return static_cast<long long>(want);
}
