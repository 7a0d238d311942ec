// Builds compound files in memory for the tests and fuzz targets: storages
// and streams under the root, each storage's children in a balanced
// red-black tree, streams under 4096 bytes in the mini stream, version 3
// (512-byte sectors) or 4 (4096-byte sectors).
#ifndef ENCCHECK_CFB_WRITER_H
#define ENCCHECK_CFB_WRITER_H

#include "little_endian_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where a built file put its parts, in sector numbers, so that tests can
// damage a chosen part.
struct CfbLayout {
	std::uint32_t sector_size = 512;
	std::vector<std::uint32_t> fat;
	std::vector<std::uint32_t> difat;
	std::vector<std::uint32_t> directory;
	std::vector<std::uint32_t> mini_fat;
	std::vector<std::uint32_t> mini_stream;
	// Per entry id: its stream's chain, of sectors or, for a stream in the
	// mini stream, of mini sectors.
	std::vector<std::vector<std::uint32_t>> chains;

	// File offsets: of a sector, of the FAT entry of a sector, of the mini
	// FAT entry of a mini sector, of a directory entry.
	std::uint64_t offset(std::uint32_t sector) const { return (sector + 1ull) * sector_size; }
	std::uint64_t fat_entry(std::uint32_t sector) const
	{
		return offset(fat[sector / (sector_size / 4)]) + 4 * (sector % (sector_size / 4));
	}
	std::uint64_t mini_fat_entry(std::uint32_t m) const
	{
		return offset(mini_fat[m / (sector_size / 4)]) + 4 * (m % (sector_size / 4));
	}
	std::uint64_t dir_entry(std::uint32_t id) const
	{
		return offset(directory[id / (sector_size / 128)]) + 128 * (id % (sector_size / 128));
	}
};

class CfbWriter {
public:
	static constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
	static constexpr std::uint32_t free_sector = 0xFFFFFFFF;
	static constexpr std::uint32_t no_stream = 0xFFFFFFFF;

	explicit CfbWriter(int version = 3) : version_(version) { nodes_.push_back({"Root Entry", true, {}, no_stream}); }

	// Adds a storage named `name` (each byte one UTF-16 code unit) under the
	// storage `parent`, 0 being the root; returns its entry id.
	std::uint32_t storage(const std::string &name, std::uint32_t parent = 0)
	{
		nodes_.push_back({name, true, {}, parent});
		return static_cast<std::uint32_t>(nodes_.size() - 1);
	}

	// Adds a stream named `name` holding `data` under `parent`; returns its
	// entry id.
	std::uint32_t stream(const std::string &name, std::string data, std::uint32_t parent = 0)
	{
		nodes_.push_back({name, false, std::move(data), parent});
		return static_cast<std::uint32_t>(nodes_.size() - 1);
	}

	// When nonzero, the seed of an order in which data sectors and mini
	// sectors are shuffled, so that every chain jumps about the file.
	unsigned scatter = 0;

	// Whether the big streams come last, after the directory and the mini
	// stream, so that a file cut short loses their ends and keeps the rest.
	bool streams_last = false;

	// Returns the bytes of the file; fills `layout` when given.
	std::string build(CfbLayout *layout = nullptr) const
	{
		const std::uint32_t ss = version_ == 4 ? 4096 : 512;
		const std::uint32_t per_fat = ss / 4;
		CfbLayout l;
		l.sector_size = ss;
		l.chains.assign(nodes_.size(), {});

		// The mini stream: each small stream in whole mini sectors.
		std::vector<std::size_t> small, big;
		for (std::size_t id = 1; id < nodes_.size(); ++id)
			if (!nodes_[id].is_storage)
				(nodes_[id].data.size() < 4096 ? small : big).push_back(id);
		std::uint32_t minis = 0;
		for (std::size_t id : small)
			minis += static_cast<std::uint32_t>((nodes_[id].data.size() + 63) / 64);
		const std::vector<std::uint32_t> mini_slot = shuffled(minis, scatter != 0 ? scatter * 7 + 1 : 0);
		std::string mini(static_cast<std::size_t>(minis) * 64, '\0');
		std::vector<std::uint32_t> mini_fat(minis, end_of_chain);
		std::uint32_t next_mini = 0;
		for (std::size_t id : small) {
			const std::string &d = nodes_[id].data;
			for (std::size_t at = 0; at < d.size(); at += 64) {
				const std::uint32_t m = mini_slot[next_mini++];
				if (!l.chains[id].empty())
					mini_fat[l.chains[id].back()] = m;
				l.chains[id].push_back(m);
				mini.replace(m * 64ull, std::min<std::size_t>(64, d.size() - at), d, at, 64);
			}
		}

		// The directory, its trees linked and coloured.
		std::string dir;
		std::vector<Link> links(nodes_.size());
		for (std::size_t id = 0; id < nodes_.size(); ++id)
			if (nodes_[id].is_storage)
				links[id].child = tree(static_cast<std::uint32_t>(id), links);
		const std::size_t per_dir = ss / 128;
		const std::size_t entries = (nodes_.size() + per_dir - 1) / per_dir * per_dir;

		// The parts that fill regular sectors, in the order they are laid
		// out: big streams, the mini stream, the mini FAT, the directory.
		std::vector<std::pair<std::string, std::vector<std::uint32_t> *>> parts;
		for (std::size_t id : big)
			parts.push_back({nodes_[id].data, &l.chains[id]});
		if (!mini.empty())
			parts.push_back({mini, &l.mini_stream});
		if (minis > 0) {
			std::string mf;
			for (std::uint32_t v : mini_fat)
				mf += le32_bytes(v);
			parts.push_back({mf, &l.mini_fat});
		}
		parts.push_back({std::string(entries * 128, '\0'), &l.directory});
		std::size_t dir_part = parts.size() - 1;
		if (streams_last) {
			// The directory, the mini FAT, the mini stream, then the big
			// streams.
			decltype(parts) order{parts[dir_part]};
			for (std::size_t k = dir_part; k-- > big.size();)
				order.push_back(parts[k]);
			order.insert(order.end(), parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(big.size()));
			parts = order;
			dir_part = 0;
		}

		std::uint32_t data_sectors = 0;
		for (auto &p : parts)
			data_sectors += static_cast<std::uint32_t>((p.first.size() + ss - 1) / ss);
		std::uint32_t fats = 1, difats = 0;
		for (;;) {
			difats = fats > 109 ? (fats - 109 + per_fat - 2) / (per_fat - 1) : 0;
			if (static_cast<std::uint64_t>(fats) * per_fat >= data_sectors + fats + difats)
				break;
			++fats;
		}
		const std::uint32_t total = fats + difats + data_sectors;
		std::vector<std::uint32_t> fat(static_cast<std::size_t>(fats) * per_fat, free_sector);
		for (std::uint32_t k = 0; k < fats; ++k) {
			l.fat.push_back(k);
			fat[k] = 0xFFFFFFFD;
		}
		for (std::uint32_t k = 0; k < difats; ++k) {
			l.difat.push_back(fats + k);
			fat[fats + k] = 0xFFFFFFFC;
		}
		const std::vector<std::uint32_t> slot = shuffled(data_sectors, scatter);
		std::uint32_t next = 0;
		for (auto &p : parts) {
			for (std::size_t at = 0; at < p.first.size(); at += ss) {
				const std::uint32_t s = fats + difats + slot[next++];
				if (!p.second->empty())
					fat[p.second->back()] = s;
				p.second->push_back(s);
				fat[s] = end_of_chain;
			}
		}

		// Directory entries, written into their part now that streams have
		// their first sectors.
		std::string &d = parts[dir_part].first;
		for (std::size_t id = 0; id < entries; ++id) {
			const std::size_t e = id * 128;
			write_le32(d, e + 68, no_stream);
			write_le32(d, e + 72, no_stream);
			write_le32(d, e + 76, no_stream);
			if (id >= nodes_.size())
				continue;
			const Node &n = nodes_[id];
			for (std::size_t k = 0; k < n.name.size(); ++k)
				write_le16(d, e + 2 * k, static_cast<unsigned char>(n.name[k]));
			write_le16(d, e + 64, static_cast<std::uint16_t>(2 * (n.name.size() + 1)));
			d[e + 66] = static_cast<char>(id == 0 ? 5 : n.is_storage ? 1 : 2);
			d[e + 67] = static_cast<char>(links[id].red ? 0 : 1);
			write_le32(d, e + 68, links[id].left);
			write_le32(d, e + 72, links[id].right);
			write_le32(d, e + 76, links[id].child);
			std::uint64_t size = n.data.size();
			std::uint32_t start = l.chains[id].empty() ? end_of_chain : l.chains[id][0];
			if (id == 0) {
				size = mini.size();
				start = l.mini_stream.empty() ? end_of_chain : l.mini_stream[0];
			}
			if (n.is_storage && id != 0)
				start = 0, size = 0;
			write_le32(d, e + 116, start);
			write_le64(d, e + 120, size);
		}

		// The header, the FAT and DIFAT sectors, then the parts.
		std::string f(static_cast<std::size_t>(total + 1ull) * ss, '\0');
		f.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
		write_le16(f, 24, 0x003E);
		write_le16(f, 26, static_cast<std::uint16_t>(version_));
		write_le16(f, 28, 0xFFFE);
		write_le16(f, 30, version_ == 4 ? 12 : 9);
		write_le16(f, 32, 6);
		write_le32(f, 40, version_ == 4 ? static_cast<std::uint32_t>(l.directory.size()) : 0);
		write_le32(f, 44, fats);
		write_le32(f, 48, l.directory[0]);
		write_le32(f, 56, 4096);
		write_le32(f, 60, l.mini_fat.empty() ? end_of_chain : l.mini_fat[0]);
		write_le32(f, 64, static_cast<std::uint32_t>(l.mini_fat.size()));
		write_le32(f, 68, l.difat.empty() ? end_of_chain : l.difat[0]);
		write_le32(f, 72, difats);
		for (std::uint32_t k = 0; k < 109; ++k)
			write_le32(f, 76 + 4 * k, k < fats ? l.fat[k] : free_sector);
		for (std::uint32_t k = 0; k < fats; ++k)
			for (std::uint32_t j = 0; j < per_fat; ++j)
				write_le32(f, l.offset(l.fat[k]) + 4 * j, fat[k * per_fat + j]);
		for (std::uint32_t k = 0; k < difats; ++k) {
			const std::uint64_t at = l.offset(l.difat[k]);
			for (std::uint32_t j = 0; j + 1 < per_fat; ++j) {
				const std::uint32_t i = 109 + k * (per_fat - 1) + j;
				write_le32(f, at + 4 * j, i < fats ? l.fat[i] : free_sector);
			}
			write_le32(f, at + 4 * (per_fat - 1), k + 1 < difats ? l.difat[k + 1] : end_of_chain);
		}
		for (auto &p : parts)
			for (std::size_t k = 0; k < p.second->size(); ++k)
				f.replace(l.offset((*p.second)[k]), std::min<std::size_t>(ss, p.first.size() - k * ss),
					  p.first, k * ss, ss);
		if (layout != nullptr)
			*layout = l;
		return f;
	}

private:
	struct Node {
		std::string name;
		bool is_storage;
		std::string data;
		std::uint32_t parent;
	};
	struct Link {
		std::uint32_t left = no_stream, right = no_stream, child = no_stream;
		bool red = false;
	};

	// 0 .. n-1, shuffled by `seed` unless it is 0.
	static std::vector<std::uint32_t> shuffled(std::uint32_t n, unsigned seed)
	{
		std::vector<std::uint32_t> v(n);
		for (std::uint32_t k = 0; k < n; ++k)
			v[k] = k;
		std::uint64_t x = seed;
		for (std::uint32_t k = n; seed != 0 && k > 1; --k) {
			x = x * 6364136223846793005ull + 1442695040888963407ull;
			std::swap(v[k - 1], v[static_cast<std::size_t>((x >> 33) % k)]);
		}
		return v;
	}

	// Whether a orders before b as the directory orders names: shorter
	// first, then by code unit with letters in upper case.
	bool before(std::uint32_t a, std::uint32_t b) const
	{
		const std::string &x = nodes_[a].name;
		const std::string &y = nodes_[b].name;
		if (x.size() != y.size())
			return x.size() < y.size();
		for (std::size_t k = 0; k < x.size(); ++k) {
			const int cx = x[k] >= 'a' && x[k] <= 'z' ? x[k] - 32 : static_cast<unsigned char>(x[k]);
			const int cy = y[k] >= 'a' && y[k] <= 'z' ? y[k] - 32 : static_cast<unsigned char>(y[k]);
			if (cx != cy)
				return cx < cy;
		}
		return false;
	}

	// Links the children of `parent` into a balanced tree, its bottom row
	// red when not full; returns the id at its top.
	std::uint32_t tree(std::uint32_t parent, std::vector<Link> &links) const
	{
		std::vector<std::uint32_t> kids;
		for (std::uint32_t id = 1; id < nodes_.size(); ++id)
			if (nodes_[id].parent == parent)
				kids.push_back(id);
		std::sort(kids.begin(), kids.end(),
			  [&](std::uint32_t a, std::uint32_t b) { return before(a, b); });
		int depth = 0;
		while ((std::size_t{1} << depth) - 1 < kids.size())
			++depth;
		const bool full = (std::size_t{1} << depth) - 1 == kids.size();
		return link(kids, 0, kids.size(), 1, depth, full, links);
	}

	std::uint32_t link(const std::vector<std::uint32_t> &kids, std::size_t lo, std::size_t hi, int level,
			   int depth, bool full, std::vector<Link> &links) const
	{
		if (lo >= hi)
			return no_stream;
		const std::size_t mid = lo + (hi - lo) / 2;
		Link &me = links[kids[mid]];
		me.left = link(kids, lo, mid, level + 1, depth, full, links);
		me.right = link(kids, mid + 1, hi, level + 1, depth, full, links);
		me.red = !full && level == depth;
		return kids[mid];
	}

	int version_;
	std::vector<Node> nodes_;
};

// The directory of a compound file written by another program, read plainly
// through the FAT sectors its header lists, so that tests can damage real
// files: an entry's file offset, an entry found by name, and where its
// parent or sibling links to it.
class CfbDirectory {
public:
	explicit CfbDirectory(const std::string &f)
	{
		ss_ = 1u << read_le16(f, 30);
		std::vector<std::uint32_t> fat;
		for (std::uint32_t k = 0; k < 109 && k < read_le32(f, 44); ++k)
			for (std::uint32_t j = 0; j < ss_ / 4; ++j)
				fat.push_back(read_le32(f, (read_le32(f, 76 + 4 * k) + 1ull) * ss_ + 4 * j));
		for (std::uint32_t s = read_le32(f, 48); s < fat.size() && sectors_.size() < fat.size(); s = fat[s])
			sectors_.push_back(s);
		for (std::uint32_t id = 0; id < count(); ++id)
			entries_.push_back(f.substr(entry(id), 128));
	}

	std::uint32_t count() const { return static_cast<std::uint32_t>(sectors_.size() * (ss_ / 128)); }

	// The file offset of entry `id`.
	std::uint64_t entry(std::uint32_t id) const
	{
		return (sectors_[id / (ss_ / 128)] + 1ull) * ss_ + 128 * (id % (ss_ / 128));
	}

	// The id of the first entry named `name` (ASCII), or count().
	std::uint32_t find(const std::string &name) const
	{
		for (std::uint32_t id = 0; id < count(); ++id) {
			const std::string &e = entries_[id];
			std::string got;
			for (std::size_t k = 0; k + 2 < read_le16(e, 64) && k < 64; k += 2)
				got += static_cast<char>(read_le16(e, k));
			if (got == name && e[66] != 0)
				return id;
		}
		return count();
	}

	// The file offset of the left, right or child field that links to `id`.
	std::uint64_t link_to(std::uint32_t id) const
	{
		for (std::uint32_t from = 0; from < count(); ++from)
			for (std::uint32_t field : {68u, 72u, 76u})
				if (entries_[from][66] != 0 && read_le32(entries_[from], field) == id)
					return entry(from) + field;
		return 0;
	}

private:
	std::uint32_t ss_ = 512;
	std::vector<std::uint32_t> sectors_;
	std::vector<std::string> entries_;
};

#endif
