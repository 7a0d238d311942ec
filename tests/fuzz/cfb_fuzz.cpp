// Fuzz target: classify over compound files, raw or built from the input by
// cfb_writer.h, and their verdict from a head of 4 KiB, as a file larger
// than classify reads whole is read. Every read must lie within the file, overlap no earlier read
// and the reads of a file stay within a bound; on a built file, classify
// agrees with a plain model that reads the whole file into memory, in its
// verdict and in the password answer that the verifier checks give on the
// bytes the model finds (a FILEPASS payload, PowerPoint's records from the
// Current User stream to the CryptSession10Container, EncryptionInfo), and
// each read but the head's starts at a sector that the model says the check
// may need; the built file is then damaged at fuzzed places and must still
// be read within bounds. When the built file holds EncryptionInfo and
// EncryptedPackage at its root, the fields of the other directory entries
// may be mangled instead: the pair left intact, the verdict is never
// "regular" unless the directory is a sound tree that no longer holds the
// pair at its root.
#include "cfb_writer.h"
#include "crypto/binary_verifier.h"
#include "crypto/ooxml_verifier.h"
#include "little_endian_writer.h"
#include "formats/format_table.h"
#include "formats/cfb/reader.h"
#include "formats/cfb/verdict.h"
#include "verifier_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reads that classify may make of one file: the head, then the reader's own.
constexpr int max_reads = 1 + cfb_max_reads;

void require(bool ok)
{
	if (!ok)
		std::abort();
}

// A source over the bytes of a file that stops the run on any read that
// starts at or past the end, asks for bytes past the end, takes bytes that
// an earlier read took (the reader keeps what it read), or exceeds
// max_reads; it keeps where each read started.
class CheckingSource final : public ByteSource {
public:
	// The compound-file reader reads no byte twice; a file that damage made
	// something else (a PDF, whose reader reads its tail over its head) is
	// held only to reads inside it.
	explicit CheckingSource(const std::string &bytes)
	    : bytes_(bytes), distinct_(bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0)
	{
	}
	std::uint64_t size() const override { return bytes_.size(); }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		require(offset < bytes_.size());
		require(n <= bytes_.size() - offset);
		require(++reads_ <= max_reads);
		for (const auto &[at, len] : taken_)
			require(!distinct_ || offset + n <= at || at + len <= offset);
		taken_.emplace_back(offset, n);
		std::memcpy(buf, bytes_.data() + offset, n);
		return static_cast<long long>(n);
	}
	int reads() const { return reads_; }
	// The offset and length of each read, in order.
	const std::vector<std::pair<std::uint64_t, std::size_t>> &taken() const { return taken_; }

private:
	const std::string &bytes_;
	const bool distinct_;
	int reads_ = 0;
	std::vector<std::pair<std::uint64_t, std::size_t>> taken_;
};

// The fuzzer's bytes, taken from the front; zeros once they run out.
struct Input {
	const std::uint8_t *p;
	std::size_t n;
	std::uint8_t byte()
	{
		if (n == 0)
			return 0;
		--n;
		return *p++;
	}
	std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
	std::string bytes(std::size_t k)
	{
		std::string s;
		while (k-- > 0)
			s += static_cast<char>(byte());
		return s;
	}
};



const char *const names[] = {
    "EncryptionInfo", "EncryptedPackage", "\006DataSpaces", "TransformInfo", "DRMEncryptedTransform",
    "\x06Primary", "Workbook", "Book", "WordDocument", "0Table", "1Table", "Current User",
    "PowerPoint Document", "WORKBOOK", "encryptioninfo", "Other", "Transform1", "DataSpaceMap",
};
const char drm_id[] = "{C73DFACD-061F-43B0-8B64-0C620D2A8B50}";

// Where the records of a fuzzed PowerPoint Document stream begin: its first
// UserEditAtom, at which a fuzzed CurrentUserAtom points most of the time.
constexpr std::uint32_t ppt_first_edit = 16;

// A PowerPoint Document stream of records the password check follows: the
// document container's header, then UserEditAtoms, PersistDirectoryAtoms
// and CryptSession10Containers (whose verifier takes PowerPoint's password
// or another), their offsets those of records before or after them or
// fuzzed.
std::string ppt_records(Input &in)
{
	std::string d = le16_bytes(0x000F) + le16_bytes(0x03E8) + le32_bytes(8) + std::string(8, '\0');
	// Offsets of records to come are guesses: each record's own length is
	// one of a few.
	std::vector<std::uint32_t> starts = {ppt_first_edit};
	auto offset = [&]() -> std::uint32_t {
		const std::uint8_t b = in.byte();
		if (b % 4 == 3)
			return in.u16();
		return starts[b % starts.size()] + (b % 8 == 1 ? 40u : b % 8 == 5 ? 20u : 0u);
	};
	for (int k = in.byte() % 6 + 1; k > 0; --k) {
		starts.push_back(static_cast<std::uint32_t>(d.size()));
		switch (in.byte() % 3) {
		case 0: {
			const bool session = in.byte() % 4 != 0;
			const std::uint32_t last_edit = in.byte() % 3 == 0 ? offset() : 0;
			const std::uint32_t directory = offset();
			const std::uint32_t id = in.byte() % 4;
			d += le16_bytes(0) + le16_bytes(0x0FF5) + le32_bytes(session ? 0x20 : 0x1C) + le32_bytes(0x100) +
			     le32_bytes(0x03000000) + le32_bytes(last_edit) + le32_bytes(directory) + le32_bytes(1) +
			     le32_bytes(4) + le32_bytes(1) + (session ? le32_bytes(id) : "");
			break;
		}
		case 1: {
			std::string entries;
			for (int e = in.byte() % 3 + 1; e > 0; --e) {
				const std::uint32_t first = in.byte() % 4, count = in.byte() % 4;
				entries += le32_bytes(first | count << 20);
				for (std::uint32_t c = 0; c < count; ++c)
					entries += le32_bytes(offset());
			}
			const std::uint32_t longer = in.byte() % 8 == 0 ? 9 : 0;
			d += le16_bytes(0) + le16_bytes(0x1772) +
			     le32_bytes(static_cast<std::uint32_t>(entries.size()) + longer) + entries;
			break;
		}
		case 2: {
			const std::u16string_view password =
			    in.byte() % 2 ? powerpoint_default_password.utf16 : std::u16string_view(u"enccheck");
			const std::uint32_t bits = in.byte() % 2 ? 128 : 40;
			const std::string salt = counting(16, in.byte());
			std::string c = crypt_session(cryptoapi_header(password, bits, salt, counting(16, 7)));
			if (in.byte() % 4 == 0)
				c.resize(in.byte() % c.size());
			d += c;
			break;
		}
		}
	}
	return d;
}

// Bytes for a stream, shaped by the input as one of the streams the checks
// read: a version header, a workbook's records, a FIB, a CurrentUserAtom, a
// TransformInfoHeader, PowerPoint's records, or plain bytes.
std::string stream_data(Input &in)
{
	std::string d;
	switch (in.byte() % 7) {
	case 0:
		d = in.bytes(in.byte() % 16);
		break;
	case 1: {
		const std::uint16_t versions[] = {1, 2, 3, 4, 9};
		d = le16_bytes(versions[in.byte() % 5]) + le16_bytes(versions[in.byte() % 5]);
		break;
	}
	case 2: {
		d = le16_bytes(0x0809) + le16_bytes(16) + le16_bytes(in.byte() % 2 ? 0x0600 : 0x0500) + std::string(14, '\0');
		const std::uint16_t types[] = {0x0086, 0x002F, 0x000A, 0x0809, 0x00E1, 0x002F};
		const std::uint16_t versions[] = {1, 2, 3, 4, 9};
		for (int k = in.byte() % 5; k > 0; --k) {
			const std::uint16_t type = types[in.byte() % 6];
			std::string data;
			if (type == 0x002F && in.byte() % 2 == 0) {
				// A real verifier of Excel's password or another, whole
				// or cut at a fuzzed length.
				const std::u16string_view password =
				    in.byte() % 2 ? excel_default_password.utf16 : std::u16string_view(u"enccheck");
				switch (in.byte() % 3) {
				case 0:
					data = xor_filepass(password);
					break;
				case 1:
					data = rc4_filepass(password);
					break;
				case 2: {
					const std::uint32_t bits = in.byte() % 2 ? 128 : 40;
					data = cryptoapi_filepass(password, bits);
					break;
				}
				}
				if (in.byte() % 4 == 0)
					data.resize(in.byte() % data.size());
			} else if (type == 0x002F) {
				// An encryption type and a version, cut at a fuzzed length.
				data = le16_bytes(in.byte() % 3) + le16_bytes(versions[in.byte() % 5]) +
				       le16_bytes(versions[in.byte() % 5]) + std::string(8, '\x11');
				data.resize(in.byte() % 15);
			} else if (type == 0x00E1 && in.byte() % 4 == 0) {
				// Long enough that a FILEPASS after it runs past the
				// first 4096 bytes.
				data = std::string(4000 + in.byte() * 4u, '\0');
			} else {
				data = in.bytes(in.byte() % 12);
			}
			d += le16_bytes(type) + le16_bytes(static_cast<std::uint16_t>(data.size())) + data;
		}
		break;
	}
	case 3:
		d = le16_bytes(in.byte() % 4 ? 0xA5EC : 0xA5DC) + std::string(8, '\0') + le16_bytes(in.u16());
		break;
	case 4: {
		const std::uint32_t tokens[] = {0xF3D1C4DF, 0xE391C05F, 0x12345678};
		d = le16_bytes(0) + le16_bytes(in.byte() % 4 ? 0x0FF6 : 0x0FF5) + le32_bytes(0x1C) + le32_bytes(0x14) +
		    le32_bytes(tokens[in.byte() % 3]) + le32_bytes(in.byte() % 4 ? ppt_first_edit : in.u16());
		break;
	}
	case 5: {
		const char *const ids[] = {drm_id, "{c73dfacd-061f-43b0-8b64-0c620d2a8b50}",
					   "{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}"};
		const std::string id = ids[in.byte() % 3];
		d = le32_bytes(0x58) + le32_bytes(1) + le32_bytes(static_cast<std::uint32_t>(2 * id.size()));
		for (char c : id)
			d += std::string(1, c) + '\0';
		break;
	}
	case 6:
		d = ppt_records(in);
		break;
	}
	// Some streams are cut short; others grow past the mini stream's
	// cutoff into regular sectors.
	const std::uint8_t size = in.byte();
	if (size % 4 == 0)
		d.resize(std::min<std::size_t>(d.size(), size / 4 % 8));
	else if (size % 4 == 3)
		d.resize(4096 + static_cast<std::size_t>(size) * 61, '\x01');
	else
		d.resize(d.size() + size * 3u, '\0');
	return d;
}

bool same_name(const std::string &a, const std::string &b)
{
	if (a.size() != b.size())
		return false;
	for (std::size_t k = 0; k < a.size(); ++k)
		if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k])))
			return false;
	return true;
}

// The ids of the streams EncryptionInfo and EncryptedPackage at the root of
// a built file, where it has them.
struct Pair {
	std::optional<std::uint32_t> info, package;
};

// Builds a valid compound file from the input: its version, scatter seed,
// and up to ten storages and streams with names the checks look for.
std::string build(Input &in, CfbLayout &layout, Pair &pair)
{
	CfbWriter w(in.byte() % 2 ? 4 : 3);
	w.scatter = in.byte();
	std::vector<std::uint32_t> storages = {0};
	std::vector<std::pair<std::uint32_t, std::string>> taken;
	for (int k = in.byte() % 11; k > 0; --k) {
		const std::uint32_t parent = storages[in.byte() % storages.size()];
		const std::string name = names[in.byte() % (sizeof names / sizeof names[0])];
		const bool is_storage = in.byte() % 3 == 0;
		bool dup = false;
		for (const auto &[p, n] : taken)
			dup = dup || (p == parent && same_name(n, name));
		if (dup)
			continue;
		taken.push_back({parent, name});
		if (is_storage) {
			storages.push_back(w.storage(name, parent));
			continue;
		}
		const std::uint32_t id = w.stream(name, stream_data(in), parent);
		if (parent == 0 && same_name(name, "EncryptionInfo"))
			pair.info = id;
		if (parent == 0 && same_name(name, "EncryptedPackage"))
			pair.package = id;
	}
	return w.build(&layout);
}

// Mangles the fields of the directory entries other than the pair's, as the
// rest of the input says: a link, the type or the name length of an entry,
// set to another entry, "no entry" or a fuzzed value.
void mangle_directory(std::string &file, const CfbLayout &layout, const Pair &pair, Input &in)
{
	const auto count = static_cast<std::uint32_t>(layout.directory.size() * (layout.sector_size / 128));
	while (in.n >= 3) {
		const std::uint32_t id = in.byte() % count;
		const std::uint8_t what = in.byte();
		const std::uint8_t value = in.byte();
		if (id == *pair.info || id == *pair.package)
			continue;
		const std::uint64_t at = layout.dir_entry(id);
		if (at + 128 > file.size())
			continue;
		switch (what % 5) {
		case 0:
		case 1:
		case 2: {
			const std::uint32_t link = value % 4 == 0 ? CfbWriter::no_stream : value % count;
			write_le32(file, at + 68 + 4 * (what % 3), link);
			break;
		}
		case 3:
			file[at + 66] = static_cast<char>(value % 8 == 7 ? 0xFF : value % 8);
			break;
		case 4:
			write_le16(file, at + 64, value);
			break;
		}
	}
}

// The plain model: the whole FAT, directory, mini FAT and mini stream read
// into memory from a valid file, then the rules of each format over whole
// streams.
class Model {
public:
	explicit Model(const std::string &f) : f_(f)
	{
		ss_ = 1u << read_le16(f, 30);
		const std::uint32_t fats = read_le32(f, 44);
		std::vector<std::uint32_t> fat_sectors;
		for (std::uint32_t k = 0; k < 109 && k < fats; ++k)
			fat_sectors.push_back(read_le32(f, 76 + 4 * k));
		for (std::uint32_t d = read_le32(f, 68); fat_sectors.size() < fats; d = read_le32(f, at(d) + ss_ - 4)) {
			difat_.push_back(d);
			for (std::uint32_t k = 0; k + 1 < ss_ / 4 && fat_sectors.size() < fats; ++k)
				fat_sectors.push_back(read_le32(f, at(d) + 4 * k));
		}
		fat_sectors_ = fat_sectors;
		for (std::uint32_t s : fat_sectors)
			for (std::uint32_t k = 0; k < ss_ / 4; ++k)
				fat_.push_back(read_le32(f, at(s) + 4 * k));
		const std::string dir = chain(read_le32(f, 48));
		for (std::size_t e = 0; e + 128 <= dir.size(); e += 128)
			dir_.push_back(dir.substr(e, 128));
		mini_ = chain(start(0)).substr(0, size(0));
		const std::string mf = chain(read_le32(f, 60));
		for (std::size_t k = 0; k + 4 <= mf.size(); k += 4)
			mini_fat_.push_back(read_le32(mf, k));
	}

	Classification classify() const
	{
		const std::vector<std::uint32_t> top = children(0);
		const auto info = find(top, "EncryptionInfo", 2);
		const auto package = find(top, "EncryptedPackage", 2);
		if (info && package) {
			const std::string s = stream(*info);
			if (s.size() < 4)
				return error("damaged encrypted package: EncryptionInfo too short");
			const int major = read_le16(s, 0), minor = read_le16(s, 2);
			// No path is given: the extension never calls it a workbook.
			const std::string head = stream(*package).substr(0, package_head_bytes);
			auto answer = [&] {
				return ooxml_password_need(bytes_of(s.substr(0, cfb_max_read)), bytes_of(head), false);
			};
			if (major == 4 && minor == 4)
				return answered(encrypted("ooxml-agile"), answer());
			if ((major == 2 || major == 3 || major == 4) && minor == 2)
				return answered(encrypted("ooxml-standard"), answer());
			if ((major == 3 || major == 4) && minor == 3)
				return encrypted("ooxml-extensible");
			return error("unknown EncryptionInfo version " + version(major, minor));
		}
		if (package) {
			bool drm = false;
			if (const auto spaces = find(top, "\x06" "DataSpaces", 1))
				if (const auto ti = find(children(*spaces), "TransformInfo", 1))
					for (std::uint32_t t : children(*ti)) {
						if (type(t) != 1)
							continue;
						drm = drm || named(t, "DRMEncryptedTransform");
						if (const auto p = find(children(t), "\x06Primary", 2))
							drm = drm || names_drm(stream(*p));
					}
			// Rights management: the licence's accounts' keys, never a password.
			if (drm) {
				Classification c = encrypted("ooxml-irm");
				c.password = Classification::Password::key;
				return c;
			}
			return error("damaged encrypted package: EncryptedPackage without EncryptionInfo");
		}
		if (info)
			return error("damaged encrypted package: EncryptionInfo without EncryptedPackage");
		auto book = find(top, "Workbook", 2);
		if (!book)
			book = find(top, "Book", 2);
		if (book)
			return xls(stream(*book));
		if (const auto word = find(top, "WordDocument", 2)) {
			const std::string fib = stream(*word);
			if (fib.size() < 12 || read_le16(fib, 0) != 0xA5EC || !(read_le16(fib, 10) & 0x0100))
				return {};
			if (read_le16(fib, 10) & 0x8000)
				return required(encrypted("doc-xor"));
			const std::string name = read_le16(fib, 10) & 0x0200 ? "1Table" : "0Table";
			const auto table = find(top, name, 2);
			if (!table)
				return error("damaged document: no " + name + " stream");
			const std::string t = stream(*table);
			if (t.size() < 4)
				return error("damaged document: no encryption header in the table stream");
			const int major = read_le16(t, 0), minor = read_le16(t, 2);
			if (major == 1 && minor == 1)
				return required(encrypted("doc-rc4"));
			if (major >= 2 && major <= 4 && minor == 2)
				return required(encrypted("doc-cryptoapi"));
			return error("unknown document encryption version " + version(major, minor));
		}
		const auto user = find(top, "Current User", 2);
		const auto doc = find(top, "PowerPoint Document", 2);
		if (user && doc) {
			// The encrypted token says so; a plain one is a hint, and the
			// edit's session, a CryptSession10Container, says so too.
			const std::string u = stream(*user);
			if (u.size() >= 16 && read_le16(u, 2) == 0x0FF6) {
				const std::optional<std::string> container = ppt_session(u, stream(*doc));
				const auto answer = [&] {
					return container ? ppt_password_need(bytes_of(*container)) : PasswordAnswer{};
				};
				if (read_le32(u, 12) == 0xF3D1C4DF)
					return answered(encrypted("ppt-cryptoapi"), answer());
				if (container && read_le16(*container, 2) == 0x2F14)
					return answered(encrypted("ppt-cryptoapi"), answer());
			}
		}
		return {};
	}

	// The sectors that classify may need: the FAT and the DIFAT, the
	// chains of the directory, the mini FAT and the mini stream, and the
	// first 4096 bytes of every stream in regular sectors, the most that
	// the checks read of one.
	std::set<std::uint32_t> needed() const
	{
		std::set<std::uint32_t> u(fat_sectors_.begin(), fat_sectors_.end());
		u.insert(difat_.begin(), difat_.end());
		for (std::uint32_t first : {read_le32(f_, 48), read_le32(f_, 60), start(0)}) {
			const std::vector<std::uint32_t> c = chain_sectors(first);
			u.insert(c.begin(), c.end());
		}
		for (std::uint32_t id = 1; id < dir_.size(); ++id) {
			if (type(id) != 2 || size(id) < 4096)
				continue;
			// The password checks read on: a FILEPASS payload, the
			// first segment of a package, the whole of EncryptionInfo
			// as far as one read goes, PowerPoint's records anywhere.
			std::uint64_t bytes = 4096;
			if (named(id, "Workbook") || named(id, "Book"))
				bytes = 4096 + filepass_max_bytes;
			else if (named(id, "EncryptedPackage"))
				bytes = package_head_bytes;
			else if (named(id, "EncryptionInfo"))
				bytes = cfb_max_read;
			else if (named(id, "PowerPoint Document"))
				bytes = size(id);
			const std::vector<std::uint32_t> c = chain_sectors(start(id));
			for (std::size_t k = 0; k < c.size() && k < (bytes + ss_ - 1) / ss_; ++k)
				u.insert(c[k]);
		}
		return u;
	}

	std::uint32_t sector_size() const { return ss_; }

private:
	static Classification encrypted(const char *kind)
	{
		Classification c;
		c.verdict = Classification::Verdict::encrypted;
		c.kind = kind;
		return c;
	}
	static Classification error(const std::string &reason)
	{
		Classification c;
		c.verdict = Classification::Verdict::error;
		c.reason = reason;
		return c;
	}
	static crypto::Bytes bytes_of(const std::string &s)
	{
		return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
	}
	static Classification required(Classification c)
	{
		c.password = Classification::Password::required;
		return c;
	}
	static Classification answered(Classification c, const PasswordAnswer &a)
	{
		if (a.need == PasswordNeed::required)
			c.password = Classification::Password::required;
		if (a.need == PasswordNeed::default_password) {
			c.password = Classification::Password::default_password;
			c.default_password = a.password.data();
		}
		return c;
	}

	// The record that a presentation names as its encryption session, from
	// its whole Current User and PowerPoint Document streams: the
	// UserEditAtom that the first names, the session's persist ID in it,
	// that ID's offset in its directory or an older edit's, at most 16 of
	// them, and the CryptSession10Container there, each record at most
	// cfb_max_read bytes; nothing when the records lead nowhere.
	static std::optional<std::string> ppt_session(const std::string &u, const std::string &doc)
	{
		auto at = [&](std::uint64_t offset, std::uint64_t n) {
			return offset >= doc.size() ? std::string() : doc.substr(offset, std::min<std::uint64_t>(n, cfb_max_read));
		};
		if (u.size() < 20)
			return std::nullopt;
		std::uint64_t edit = read_le32(u, 16);
		std::uint32_t session = 0;
		for (int k = 0; k < 16; ++k) {
			const std::string e = at(edit, 40);
			if (e.size() < 36 || read_le16(e, 2) != 0x0FF5 || read_le32(e, 4) < 0x1C)
				return std::nullopt;
			if (k == 0) {
				if (read_le32(e, 4) < 0x20 || e.size() < 40)
					return std::nullopt;
				session = read_le32(e, 36);
			}
			const std::string head = at(read_le32(e, 20), 8);
			if (head.size() < 8)
				return std::nullopt;
			const std::string dir = at(read_le32(e, 20), 8ull + read_le32(head, 4));
			if (read_le16(dir, 2) == 0x1772) {
				const std::size_t end = 8 + std::min<std::size_t>(read_le32(dir, 4), dir.size() - 8);
				for (std::size_t p = 8; p + 4 <= end;) {
					const std::uint32_t first = read_le32(dir, p) & 0xFFFFF, count = read_le32(dir, p) >> 20;
					p += 4;
					if (session >= first && session - first < count) {
						if (p + 4 * (session - first) + 4 > end)
							return std::nullopt;
						const std::uint64_t c = read_le32(dir, p + 4 * (session - first));
						const std::string rh = at(c, 8);
						if (rh.size() < 8)
							return std::nullopt;
						const std::string container =
						    at(c, std::min<std::uint64_t>(8ull + read_le32(rh, 4), 8 + 4096));
						return container;
					}
					p += 4ull * count;
				}
			}
			if (read_le32(e, 16) == 0)
				return std::nullopt;
			edit = read_le32(e, 16);
		}
		return std::nullopt;
	}

	static std::string version(int major, int minor)
	{
		return std::to_string(major) + "." + std::to_string(minor);
	}

	static bool names_drm(const std::string &p)
	{
		std::string id;
		for (std::size_t k = 12; k + 1 < p.size() && id.size() < 38; k += 2)
			id += static_cast<char>(std::toupper(static_cast<unsigned char>(p[k])));
		return p.size() >= 12 + 76 && read_le32(p, 8) == 76 && id == drm_id;
	}

	// The verdict on the whole workbook stream `all`: the kind from its first
	// 4096 bytes, the answer from the whole FILEPASS payload.
	static Classification xls(const std::string &all)
	{
		const std::string s = all.substr(0, 4096);
		if (s.size() < 4 || read_le16(s, 0) != 0x0809)
			return {};
		const std::size_t bof_len = read_le16(s, 2);
		const bool biff5 = bof_len >= 2 && s.size() >= 6 && read_le16(s, 4) == 0x0500;
		std::size_t at = 4 + bof_len;
		for (int k = 1; k < 64 && at + 4 <= s.size(); ++k) {
			const int type = read_le16(s, at);
			if (type == 0x000A || type == 0x0809)
				return {};
			const std::size_t len = read_le16(s, at + 2);
			if (type == 0x002F) {
				const std::string d = s.substr(at + 4, len);
				const std::string payload = all.substr(at + 4, std::min(len, filepass_max_bytes));
				const Classification c = xls_kind_of(d, biff5);
				if (c.verdict != Classification::Verdict::encrypted)
					return c;
				return answered(c, xls_password_need(bytes_of(payload), biff5));
			}
			at += 4 + len;
		}
		return {};
	}

	// The kind that the FILEPASS payload `d`, as far as the first 4096
	// bytes of the stream hold it, declares.
	static Classification xls_kind_of(const std::string &d, bool biff5)
	{
		if (biff5)
			return encrypted("xls-xor");
		if (d.size() < 2)
			return error("damaged workbook: FILEPASS record too short");
		if (read_le16(d, 0) == 0)
			return encrypted("xls-xor");
		if (read_le16(d, 0) != 1)
			return error("unknown FILEPASS encryption type " + std::to_string(read_le16(d, 0)));
		if (d.size() < 6)
			return error("damaged workbook: FILEPASS record too short");
		const int major = read_le16(d, 2), minor = read_le16(d, 4);
		if (major == 1 && minor == 1)
			return encrypted("xls-rc4");
		if (major >= 2 && major <= 4 && minor == 2)
			return encrypted("xls-cryptoapi");
		return error("unknown FILEPASS encryption version " + version(major, minor));
	}

	std::size_t at(std::uint32_t s) const { return (s + 1ull) * ss_; }

	// The sectors of the chain from `s`, in order.
	std::vector<std::uint32_t> chain_sectors(std::uint32_t s) const
	{
		std::vector<std::uint32_t> out;
		for (; s != CfbWriter::end_of_chain; s = fat_[s]) {
			require(out.size() <= fat_.size() && s < fat_.size());
			out.push_back(s);
		}
		return out;
	}

	// The bytes of the chain from `s`, sector after sector.
	std::string chain(std::uint32_t s) const
	{
		std::string out;
		for (std::uint32_t k : chain_sectors(s))
			out += f_.substr(at(k), ss_);
		return out;
	}

	std::uint32_t start(std::uint32_t id) const { return read_le32(dir_[id], 116); }
	std::uint64_t size(std::uint32_t id) const
	{
		return ss_ == 512 ? read_le32(dir_[id], 120) : read_le32(dir_[id], 120) | std::uint64_t{read_le32(dir_[id], 124)} << 32;
	}
	int type(std::uint32_t id) const { return static_cast<unsigned char>(dir_[id][66]); }

	std::string stream(std::uint32_t id) const
	{
		const std::size_t n = size(id);
		if (n >= 4096)
			return chain(start(id)).substr(0, n);
		std::string out;
		for (std::uint32_t m = start(id); out.size() < n; m = mini_fat_[m])
			out += mini_.substr(m * 64ull, 64);
		return out.substr(0, n);
	}

	bool named(std::uint32_t id, const std::string &name) const
	{
		const std::size_t len = read_le16(dir_[id], 64) / 2 - 1;
		if (len != name.size())
			return false;
		for (std::size_t k = 0; k < len; ++k)
			if (std::toupper(read_le16(dir_[id], 2 * k)) != std::toupper(static_cast<unsigned char>(name[k])))
				return false;
		return true;
	}

	std::vector<std::uint32_t> children(std::uint32_t id) const
	{
		std::vector<std::uint32_t> out;
		walk(read_le32(dir_[id], 76), out);
		return out;
	}
	void walk(std::uint32_t id, std::vector<std::uint32_t> &out) const
	{
		if (id == CfbWriter::no_stream)
			return;
		out.push_back(id);
		walk(read_le32(dir_[id], 68), out);
		walk(read_le32(dir_[id], 72), out);
	}

	// The entry named `name` among `ids` of type 1 (storage) or 2 (stream).
	std::optional<std::uint32_t> find(const std::vector<std::uint32_t> &ids, const std::string &name, int t) const
	{
		for (std::uint32_t id : ids)
			if (type(id) == t && named(id, name))
				return id;
		return std::nullopt;
	}

	const std::string &f_;
	std::uint32_t ss_;
	std::vector<std::uint32_t> fat_sectors_;
	std::vector<std::uint32_t> difat_;
	std::vector<std::uint32_t> fat_;
	std::vector<std::string> dir_;
	std::string mini_;
	std::vector<std::uint32_t> mini_fat_;
};

} // namespace

// The verdict on the compound file in `src`, of `size` bytes, from a head
// of at most classify_head_bytes read first; regular when the head has no
// compound file's signature.
Classification from_the_head(ByteSource &src, std::size_t size)
{
	std::vector<unsigned char> head(std::min(size, classify_head_bytes));
	require(src.read(0, head.data(), head.size()) == static_cast<long long>(head.size()));
	// Damage may have taken the signature, which the verdict is for.
	if (!is_cfb_signature(head.data(), head.size()))
		return {};
	return compound_verdict(src, head.data(), head.size(), VerdictContext{});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size == 0)
		return 0;
	Input in{data + 1, size - 1};
	std::string file;
	if (data[0] % 2 == 0) {
		// Raw bytes, behind the signature so that they reach the reader.
		static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
		file.assign(reinterpret_cast<const char *>(data + 1), size - 1);
		if (file.compare(0, 8, signature) != 0)
			file.insert(0, signature);
		CheckingSource src(file);
		classify(src);
		CheckingSource from_head(file);
		from_the_head(from_head, file.size());
		return 0;
	}

	CfbLayout layout;
	Pair pair;
	file = build(in, layout, pair);
	// As classify reads it, whole when it is small, and from a head of
	// classify_head_bytes, as a larger file is read, so that the reader's
	// own reads are followed whatever the file's size.
	for (const bool whole : {true, false}) {
		CheckingSource src(file);
		const Classification got = whole ? classify(src) : from_the_head(src, file.size());
		const Model model(file);
		const Classification want = model.classify();
		require(got.verdict == want.verdict);
		require((got.kind == nullptr) == (want.kind == nullptr));
		require(got.kind == nullptr || std::strcmp(got.kind, want.kind) == 0);
		require(got.reason == want.reason);
		require(got.password == want.password);
		require((got.default_password == nullptr) == (want.default_password == nullptr));
		require(got.default_password == nullptr || std::strcmp(got.default_password, want.default_password) == 0);
		// The reader reads no byte twice and starts every read at a sector
		// the check needs, so a valid file costs the head and at most one
		// read for each of those sectors past it.
		const std::set<std::uint32_t> needed = model.needed();
		const std::uint64_t ss = model.sector_size();
		std::size_t past_head = 0;
		for (std::uint32_t s : needed)
			past_head += (s + 2ull) * ss > classify_head_bytes;
		require(src.reads() <= 1 + static_cast<int>(past_head));
		for (std::size_t k = 1; k < src.taken().size(); ++k) {
			const std::uint64_t offset = src.taken()[k].first;
			require(offset % ss == 0 && offset >= ss && needed.count(static_cast<std::uint32_t>(offset / ss - 1)) == 1);
		}
	}

	// A copy cut short, at a place the input picks: read within bounds,
	// and a file that the model finds encrypted is never regular.
	{
		const std::string cut = file.substr(0, 1 + (data[0] * 7919u + size * 104729u) % file.size());
		CheckingSource src(cut);
		const Classification got = classify(src);
		require(Model(file).classify().verdict != Classification::Verdict::encrypted ||
			got.verdict != Classification::Verdict::regular);
	}

	if (pair.info && pair.package && in.byte() % 2 == 0) {
		mangle_directory(file, layout, pair, in);
		CheckingSource src(file);
		const Classification got = classify(src);
		if (got.verdict != Classification::Verdict::regular)
			return 0;
		// Regular only when the reader trusts the directory and the root no
		// longer holds the pair: they moved into a storage, as a package
		// embedded in a plain document sits.
		MemorySource again(file);
		std::vector<unsigned char> head(std::min<std::size_t>(file.size(), classify_head_bytes));
		require(again.read(0, head.data(), head.size()) == static_cast<long long>(head.size()));
		CfbReader cfb(again, head.data(), head.size());
		std::vector<CfbEntry> top;
		require(cfb.open() && cfb.children(cfb.root(), top));
		for (const CfbEntry &e : top)
			require(e.id != *pair.info && e.id != *pair.package);
		return 0;
	}

	// The rest of the input damages the file: a position and a byte each.
	bool changed = false;
	while (in.n >= 4) {
		const std::size_t at = (static_cast<std::size_t>(in.u16()) << 8 | in.byte()) % file.size();
		file[at] = static_cast<char>(in.byte());
		changed = true;
	}
	if (changed) {
		CheckingSource src(file);
		classify(src);
		CheckingSource from_head(file);
		from_the_head(from_head, file.size());
	}
	return 0;
}
