// The 7z reader's listing: the whole end header parsed (streams,
// substreams, files and their names) into the members in order and the
// place of each in its folder, for the look inside archives and the bank,
// within the budget's bound of held bytes and cut past max_entries.
#include "formats/sevenz/reader_parts.h"
#include "text/utf16.h"

#include <string>
#include <vector>

namespace {

using namespace sevenz;

// The property ids of the substreams and files info that the member reader
// meets besides those of the lock reader.
constexpr unsigned char k_num_unpack_stream = 0x0D;
constexpr std::uint64_t k_empty_stream = 0x0E;
constexpr std::uint64_t k_empty_file = 0x0F;
constexpr std::uint64_t k_name = 0x11;

// Returns the unpacked size of folder `f`: that of its one out stream that
// feeds no other coder.
std::uint64_t folder_size(const Streams &s, std::size_t f, std::uint64_t first_out)
{
	const Folder &folder = s.folders[f];
	// Marked, not searched: a folder may have thousands of streams.
	std::vector<bool> bound(static_cast<std::size_t>(folder.out_streams), false);
	for (const std::uint64_t out : folder.bound_outs)
		if (out < folder.out_streams)
			bound[static_cast<std::size_t>(out)] = true;
	for (std::size_t k = 0; k < bound.size(); ++k)
		if (!bound[k])
			return s.unpack_sizes[static_cast<std::size_t>(first_out) + k];
	return 0;
}

// Fills the places of the folders; false with damage when their packed
// streams lie past the file's end.
bool place_folders(Budget &b, Listing *l)
{
	const Streams &s = l->s;
	const std::uint64_t room = b.src.size() - sevenz_signature_header_bytes;
	if (s.pack_pos > room) {
		b.damage("its packed streams lie past the end of the file");
		return false;
	}
	std::uint64_t at = s.pack_pos, out = 0, stream = 0;
	for (std::size_t f = 0; f < s.folders.size(); ++f) {
		Place p;
		p.at = sevenz_signature_header_bytes + at;
		for (std::uint64_t k = 0; k < s.folders[f].packed_streams; ++k, ++stream) {
			const std::uint64_t size = stream < s.pack_sizes.size() ? s.pack_sizes[stream] : UINT64_MAX;
			if (size > room - at) {
				b.damage("its packed streams lie past the end of the file");
				return false;
			}
			at += size;
			p.packed += size;
		}
		p.unpacked = folder_size(s, f, out);
		out += s.folders[f].out_streams;
		if (!keep(b, &l->places, p))
			return false;
	}
	return true;
}

// Keeps the size of the next substream, when a kept entry may take it: the
// entries take them in order, so the first max_entries are enough.
bool keep_size(Budget &b, Listing *l, std::uint64_t v)
{
	return l->sizes.size() >= l->max_entries || keep(b, &l->sizes, v);
}

// Reads the substreams info after its id: how many members each folder
// holds, their sizes and CRCs.
bool read_substreams(Budget &b, Cursor &c, Listing *l)
{
	const std::size_t folders = l->s.folders.size();
	if (!b.hold(folders * sizeof(std::uint64_t)))
		return false;
	l->counts.assign(folders, 1);
	l->substreams = folders;
	std::uint64_t total = folders;
	// Each record once: a repeated one would cost a pass over the folders
	// for a byte of the header.
	unsigned seen = 0;
	for (unsigned char id = 0;;) {
		if (!c.byte(&id))
			return false;
		if (id == k_end)
			return true;
		if (id < 16 && (seen & (1u << id)) != 0) {
			b.damage("its substreams info repeats a record");
			return false;
		}
		seen |= id < 16 ? 1u << id : 0u;
		if (id == k_num_unpack_stream) {
			total = 0;
			l->substreams = 0;
			for (auto &n : l->counts) {
				if (!c.number(&n))
					return false;
				total += n;
				if (n > sevenz_max_files || total > sevenz_max_files) {
					b.damage("it claims more than " + std::to_string(sevenz_max_files) + " members");
					return false;
				}
			}
			l->substreams = total;
		} else if (id == k_size) {
			l->sizes_read = true;
			for (std::size_t f = 0; f < folders; ++f) {
				std::uint64_t sum = 0;
				for (std::uint64_t k = 1; k < l->counts[f]; ++k) {
					std::uint64_t v = 0;
					if (!c.number(&v))
						return false;
					if (v > l->places[f].unpacked - sum) {
						b.damage("its members are larger than their folder");
						return false;
					}
					sum += v;
					if (!keep_size(b, l, v))
						return false;
				}
				if (l->counts[f] > 0 && !keep_size(b, l, l->places[f].unpacked - sum))
					return false;
			}
		} else if (id == k_crc) {
			std::uint64_t unknown = 0;
			for (std::size_t f = 0; f < folders; ++f)
				if (!(l->counts[f] == 1 && f < l->s.folder_crcs.size() && l->s.folder_crcs[f]))
					unknown += l->counts[f];
			if (!read_digests(b, c, unknown, &l->crcs, l->max_entries))
				return false;
		} else {
			b.damage("unknown property in its substreams info");
			return false;
		}
	}
}

// Reads `bytes` bytes of a bit vector of `n` bits, high bit first.
bool read_bits(Budget &b, Cursor &c, std::uint64_t bytes, std::uint64_t n, std::vector<bool> *out)
{
	if (!b.hold(n / 8 + 1))
		return false;
	out->assign(static_cast<std::size_t>(n), false);
	for (std::uint64_t k = 0; k < bytes; ++k) {
		unsigned char v = 0;
		if (!c.byte(&v))
			return false;
		for (std::uint64_t i = 0; i < 8 && 8 * k + i < n; ++i)
			(*out)[static_cast<std::size_t>(8 * k + i)] = ((v >> (7 - i)) & 1u) != 0;
	}
	return true;
}

// Reads the `size` bytes of the names property, UTF-16LE names each ending
// in a zero unit, keeping the first `most` of them in `*names`, within the
// budget; the rest are read and dropped.
bool read_names(Budget &b, Cursor &c, std::uint64_t size, std::uint64_t most, std::vector<std::string> *names)
{
	unsigned char external = 0;
	if (size == 0 || !c.byte(&external))
		return false;
	if (external != 0) {
		b.damage("its names are stored elsewhere");
		return false;
	}
	std::string name;
	Utf16Decoder d(Utf16Order::little);
	char unit[2];
	for (std::uint64_t k = 0; k + 1 < size - 1; k += 2) {
		unsigned char lo = 0, hi = 0;
		if (!c.byte(&lo) || !c.byte(&hi))
			return false;
		if (names->size() >= most)
			continue;
		if (lo == 0 && hi == 0) {
			d.finish(name);
			if (!b.hold(name.size()) || !keep(b, names, std::move(name)))
				return false;
			name.clear();
			d = Utf16Decoder(Utf16Order::little);
			continue;
		}
		unit[0] = static_cast<char>(lo);
		unit[1] = static_cast<char>(hi);
		d.feed(std::string_view(unit, 2), name);
	}
	// An odd byte at the end belongs to no unit.
	return (size - 1) % 2 == 0 || c.skip(1);
}

// Gives the `n` files their bytes, the kept entries their places: each one
// with a stream takes the next substream, in folder order. False with
// damage when they do not match.
bool assign_streams(Budget &b, Listing *l, std::uint64_t n, const std::vector<bool> &empty_stream,
		    const std::vector<bool> &empty_file)
{
	if (!l->sizes_read) {
		l->substreams = 0;
		for (std::size_t f = 0; f < l->counts.size(); ++f) {
			if (l->counts[f] > 1) {
				b.damage("its members have no sizes");
				return false;
			}
			if (l->counts[f] == 1 && !keep_size(b, l, l->places[f].unpacked))
				return false;
			l->substreams += l->counts[f];
		}
	}
	std::size_t f = 0, unknown = 0, empty = 0;
	std::uint64_t sub = 0, offset = 0, in_folder = 0;
	for (std::uint64_t i = 0; i < n; ++i) {
		Entry *e = i < l->entries.size() ? &l->entries[static_cast<std::size_t>(i)] : nullptr;
		if (i < empty_stream.size() && empty_stream[static_cast<std::size_t>(i)]) {
			if (e != nullptr)
				e->folder = !(empty < empty_file.size() && empty_file[empty]);
			++empty;
			continue;
		}
		if (sub == l->substreams) {
			b.damage("it has more files than streams");
			return false;
		}
		++sub;
		// Past the kept entries only the count goes on.
		if (e == nullptr)
			continue;
		while (f < l->counts.size() && in_folder == l->counts[f])
			++f, in_folder = 0, offset = 0;
		if (f == l->counts.size() || sub > l->sizes.size()) {
			b.damage("it has more files than streams");
			return false;
		}
		e->in = f;
		e->offset = offset;
		e->size = l->sizes[static_cast<std::size_t>(sub - 1)];
		offset += e->size;
		const bool folder_crc = l->counts[f] == 1 && f < l->s.folder_crcs.size() && l->s.folder_crcs[f];
		if (folder_crc)
			e->crc = l->s.folder_crcs[f];
		else if (unknown < l->crcs.size())
			e->crc = l->crcs[unknown++];
		++in_folder;
	}
	if (sub != l->substreams) {
		b.damage("it has more streams than files");
		return false;
	}
	return true;
}

// Reads the files info after its id, then gives each file its stream; the
// first max_entries files are kept, and the listing cut past them.
bool read_files(Budget &b, Cursor &c, Listing *l)
{
	std::uint64_t n = 0;
	if (!c.number(&n))
		return false;
	if (n > sevenz_max_files || n > c.left()) {
		b.damage("it claims " + std::to_string(n) + " files");
		return false;
	}
	const std::uint64_t kept = std::min(n, l->max_entries);
	l->cut = kept < n;
	std::vector<bool> empty_stream, empty_file;
	std::vector<std::string> names;
	std::uint64_t empties = 0;
	// Each property read once: a repeated one would cost a pass over the
	// files for a few bytes of the header.
	bool seen[3] = {};
	for (std::uint64_t type = 0, size = 0;;) {
		if (!c.number(&type))
			return false;
		if (type == 0)
			break;
		if (!c.number(&size))
			return false;
		if (type == k_empty_stream || type == k_empty_file || type == k_name) {
			bool &once = seen[type == k_name ? 2 : type - k_empty_stream];
			if (once) {
				b.damage("its files info repeats a property");
				return false;
			}
			once = true;
		}
		if (type == k_empty_stream) {
			if (!read_bits(b, c, size, n, &empty_stream))
				return false;
			empties = static_cast<std::uint64_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
		} else if (type == k_empty_file) {
			if (!read_bits(b, c, size, empties, &empty_file))
				return false;
		} else if (type == k_name) {
			if (!read_names(b, c, size, kept, &names))
				return false;
		} else if (!c.skip(size)) {
			return false;
		}
	}
	if (!b.hold(kept * sizeof(Entry)))
		return false;
	l->entries.resize(static_cast<std::size_t>(kept));
	for (std::size_t i = 0; i < names.size() && i < l->entries.size(); ++i)
		l->entries[i].name = std::move(names[i]);
	return assign_streams(b, l, n, empty_stream, empty_file);
}

// Reads the main streams info after its id.
bool read_main_streams(Budget &b, Cursor &c, Listing *l)
{
	bool substreams = false;
	for (unsigned char id = 0;;) {
		if (!c.byte(&id))
			return false;
		if (id == k_pack_info) {
			if (!read_pack_info(b, c, &l->s))
				return false;
		} else if (id == k_unpack_info) {
			// A second one would leave the folders and their sizes apart.
			if (!l->s.folders.empty() || !l->places.empty()) {
				b.damage("its streams info repeats its folders");
				return false;
			}
			if (!read_unpack_info(b, c, &l->s) || !packed_within(b, l->s) || !place_folders(b, l))
				return false;
		} else if (id == k_substreams) {
			if (!read_substreams(b, c, l))
				return false;
			substreams = true;
		} else if (id == k_end) {
			if (!substreams) {
				if (!b.hold(l->s.folders.size() * sizeof(std::uint64_t)))
					return false;
				l->counts.assign(l->s.folders.size(), 1);
				l->substreams = l->s.folders.size();
			}
			return true;
		} else {
			b.damage("unknown property in its streams info");
			return false;
		}
	}
}

// Reads a plain header after its k_header byte.
bool read_plain(Budget &b, Cursor &c, Listing *l)
{
	for (unsigned char id = 0;;) {
		if (!c.byte(&id))
			return false;
		if (id == k_end)
			return true;
		if (id == k_archive_properties) {
			if (!skip_archive_properties(c))
				return false;
		} else if (id == k_main_streams) {
			if (!read_main_streams(b, c, l))
				return false;
		} else if (id == k_files) {
			if (!read_files(b, c, l))
				return false;
		} else {
			b.damage("unknown property in its header");
			return false;
		}
	}
}

} // namespace

namespace sevenz {

bool read_listing(Budget &b, Listing *l, Streams *encrypted_header)
{
	std::uint64_t size = 0;
	std::uint32_t crc = 0;
	std::unique_ptr<Chunks> chunks = end_header(b, &size, &crc);
	if (!chunks)
		return b.fail->ok();
	std::optional<std::uint32_t> want = crc;
	for (int depth = 0;; ++depth) {
		Cursor c(b, *chunks, size);
		unsigned char id = 0;
		if (!c.byte(&id))
			return false;
		if (id == k_header)
			return read_plain(b, c, l) && c.drain(want);
		if (id != k_encoded_header || depth == sevenz_max_nesting) {
			b.damage("its end header is neither a header nor an encoded one");
			return false;
		}
		Streams s;
		s.keep = max_coders;
		if (!read_streams(b, c, &s) || !c.drain(want))
			return false;
		if (s.any_aes) {
			if (encrypted_header != nullptr)
				*encrypted_header = std::move(s);
			return true;
		}
		std::unique_ptr<Chunks> next = decoded_header(b, s, sevenz_signature_header_bytes);
		if (!next)
			return false;
		size = s.unpack_sizes[0];
		want = s.unpacked_crc;
		chunks = std::move(next);
	}
}

} // namespace sevenz
