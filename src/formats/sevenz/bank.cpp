// The bank of known passwords on 7z archives: the folder that a try
// decodes, each password's key (through the bank's cache of derivations),
// and the CRC that settles the try.
#include "formats/sevenz/bank.h"

#include "crypto/archive_keys.h"
#include "crypto/bank_checks.h"
#include "crypto/derivation_cache.h"
#include "crypto/password.h"
#include "formats/sevenz/reader_parts.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace sevenz;

// A CRC-32 over fewer bytes than this is not proof: over one byte, one wrong
// key in 256 matches it. From 4 bytes on, one in 2^32, and an LZMA stream
// must decode too.
constexpr std::uint64_t min_confirmed_bytes = 4;

// What a try decodes: the folder's packed stream, its AES coder's
// properties and output size, the coder after it, and the bytes of the
// folder's output that a CRC confirms.
struct Target {
	std::uint64_t at = 0, packed = 0;
	std::string aes_props;
	std::uint64_t aes_out = 0;
	bool has_inner = false;
	std::uint64_t inner = method_copy;
	std::string inner_props;
	std::uint64_t unpacked = 0;
	std::uint64_t offset = 0, size = 0;
	std::uint32_t crc = 0;
	bool header = false;
};

// 7-Zip's AES coder properties (7zAes.cpp, SetDecoderProperties2): the
// power of its rounds, its salt and its IV, zero-filled to 16 bytes.
struct AesProps {
	unsigned power = 0;
	std::vector<unsigned char> salt;
	std::array<unsigned char, 16> iv{};
};

// Returns the AES coder properties in `p`, or nothing when they are not
// 7-Zip's layout: a byte of power and flags, a byte of sizes, salt, IV.
std::optional<AesProps> aes_props(const std::string &p)
{
	if (p.empty())
		return std::nullopt;
	const auto b0 = static_cast<unsigned char>(p[0]);
	AesProps a;
	a.power = b0 & 0x3Fu;
	if ((b0 & 0xC0u) == 0)
		return p.size() == 1 ? std::optional<AesProps>(a) : std::nullopt;
	if (p.size() < 2)
		return std::nullopt;
	const auto b1 = static_cast<unsigned char>(p[1]);
	const std::size_t salt = ((b0 >> 7) & 1u) + (b1 >> 4u), iv = ((b0 >> 6) & 1u) + (b1 & 0x0Fu);
	if (p.size() != 2 + salt + iv)
		return std::nullopt;
	a.salt.assign(p.begin() + 2, p.begin() + 2 + static_cast<std::ptrdiff_t>(salt));
	std::memcpy(a.iv.data(), p.data() + 2 + salt, iv);
	return a;
}

// Fills `*t` with the coders of folder `f` of `s`, whose first out stream
// is `first_out` of all folders', when they are AES alone or AES feeding
// one Copy, LZMA or LZMA2 coder, on one packed stream whose size is AES's
// output padded to whole blocks; returns false for any other folder.
bool chain_of(const Streams &s, std::size_t f, std::uint64_t first_out, Target *t)
{
	const Folder &folder = s.folders[f];
	if (folder.packed_streams != 1 || folder.coders.size() > 2)
		return false;
	for (const Coder &c : folder.coders)
		if (c.ins != 1 || c.outs != 1)
			return false;
	const std::size_t aes = folder.coders[0].method == method_aes ? 0 : 1;
	if (aes >= folder.coders.size() || folder.coders[aes].method != method_aes ||
	    first_out + folder.coders.size() > s.unpack_sizes.size())
		return false;
	t->aes_props = folder.coders[aes].props;
	t->aes_out = s.unpack_sizes[static_cast<std::size_t>(first_out) + aes];
	t->unpacked = t->aes_out;
	if (folder.coders.size() == 2) {
		const std::size_t inner = 1 - aes;
		const Coder &c = folder.coders[inner];
		// The one pair must take AES's output into the other coder.
		if (folder.bound_ins.size() != 1 || folder.bound_ins[0] != inner || folder.bound_outs[0] != aes ||
		    (c.method != method_copy && c.method != method_lzma && c.method != method_lzma2))
			return false;
		t->has_inner = true;
		t->inner = c.method;
		t->inner_props = c.props;
		t->unpacked = s.unpack_sizes[static_cast<std::size_t>(first_out) + inner];
	}
	return t->aes_out <= t->packed && t->packed - t->aes_out < 16 && t->packed % 16 == 0;
}

// The target of an encrypted header, whose streams are `s`: its one folder,
// whole, when the file holds it and its folder states a CRC.
std::optional<Target> header_target(const Streams &s, std::uint64_t file_size)
{
	if (s.folder_count != 1 || s.pack_count != 1 || s.folders.size() != 1 || s.pack_sizes.size() != 1 ||
	    !s.unpacked_crc)
		return std::nullopt;
	Target t;
	t.at = sevenz_signature_header_bytes + s.pack_pos;
	t.packed = s.pack_sizes[0];
	if (t.at > file_size || t.packed > file_size - t.at || !chain_of(s, 0, 0, &t) ||
	    t.unpacked > sevenz_max_header || t.unpacked == 0)
		return std::nullopt;
	t.size = t.unpacked;
	t.crc = *s.unpacked_crc;
	t.header = true;
	return t;
}

// The target of encrypted members under a plain header: of each encrypted
// folder, its first member with a CRC, the one that ends earliest in its
// folder's output, within sevenz_bank_max_unpacked.
std::optional<Target> members_target(const Listing &l)
{
	std::vector<std::uint64_t> first_outs;
	std::uint64_t out = 0;
	for (const Folder &f : l.s.folders) {
		first_outs.push_back(out);
		out += f.out_streams;
	}
	std::vector<bool> seen(l.s.folders.size(), false);
	std::optional<Target> best;
	for (const Entry &e : l.entries) {
		if (e.in == no_folder || e.in >= seen.size() || seen[e.in] || !e.crc || e.size < min_confirmed_bytes)
			continue;
		seen[e.in] = true;
		const std::uint64_t need = e.offset + e.size;
		if (need > sevenz_bank_max_unpacked || (best && need >= best->offset + best->size))
			continue;
		Target t;
		t.at = l.places[e.in].at;
		t.packed = l.places[e.in].packed;
		if (!l.s.folders[e.in].has_aes() || !chain_of(l.s, e.in, first_outs[e.in], &t) || need > t.unpacked)
			continue;
		t.offset = e.offset;
		t.size = e.size;
		t.crc = *e.crc;
		best = t;
	}
	return best;
}

// The packed stream of a target decrypted: AES-256-CBC under a key from the
// coder's IV (7zAes.cpp, CDecoder: AES-256 in CBC mode), the padding of its
// last block left out.
class Decrypted final : public Chunks {
public:
	Decrypted(Budget &b, const Target &t, const SevenzKey &key, const std::array<unsigned char, 16> &iv)
	    : in_(b, t.at, t.packed), key_(key), iv_(iv), left_(t.aes_out)
	{
	}
	~Decrypted() override
	{
		crypto::wipe(key_);
		crypto::wipe(buf_);
	}

	bool next(const unsigned char **data, std::size_t *len) override
	{
		const unsigned char *p = nullptr;
		std::size_t n = 0;
		if (left_ == 0 || !in_.next(&p, &n))
			return false;
		buf_.resize(n);
		if (n % 16 != 0 || !crypto::aes_cbc_decrypt(key_, iv_, {p, n}, buf_)) {
			refused = true;
			return false;
		}
		// The chaining goes on from this chunk's last block into the next.
		std::memcpy(iv_.data(), p + n - 16, 16);
		const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
		left_ -= k;
		*data = buf_.data();
		*len = k;
		return true;
	}

	// Whether the library refused a decryption.
	bool refused = false;

private:
	Region in_;
	SevenzKey key_;
	std::array<unsigned char, 16> iv_;
	std::uint64_t left_;
	std::vector<unsigned char> buf_;
};

// What `key` says of target `t` of the archive in `src` (its head at
// `head`, `n` bytes): yes when the bytes that the CRC covers decode and
// match it (and a header's first byte is a header's); no when they do not
// or fail to decode; unknown when a read or a decryption is refused, or the
// decoder cannot start on the coder's properties.
Opens try_key(ByteSource &src, const unsigned char *head, std::size_t n, const Target &t,
	      const std::array<unsigned char, 16> &iv, const SevenzKey &key)
{
	static constexpr DecodedUse member_use{"a folder's", "a folder's packed stream", sevenz_max_dictionary};
	Status fail;
	Budget b{src, &fail, head, n};
	const std::uint64_t need = t.offset + t.size;
	// An LZMA stream spends a few bytes a byte at most; more is damage.
	b.max_reads = static_cast<long long>(std::min<std::uint64_t>(t.packed, 4 * need + 65536) / sevenz_read_block) + 2;
	auto decrypted = std::make_unique<Decrypted>(b, t, key, iv);
	const Decrypted &dec = *decrypted;
	std::unique_ptr<Chunks> out;
	if (!t.has_inner || t.inner == method_copy) {
		out = std::move(decrypted);
	} else {
		auto d = std::make_unique<Decoded>(b, std::move(decrypted), need, t.header ? header_use : member_use);
		if (!d->start(t.inner == method_lzma2, t.inner_props))
			return Opens::unknown;
		out = std::move(d);
	}
	std::uint64_t pos = 0;
	std::uint32_t crc = 0;
	const unsigned char *p = nullptr;
	std::size_t len = 0;
	while (pos < need && out->next(&p, &len)) {
		if (t.header && pos == 0 && p[0] != k_header)
			return Opens::no;
		const std::uint64_t from = std::max(pos, t.offset), to = std::min<std::uint64_t>(pos + len, need);
		if (to > from)
			crc = lzma_crc32(p + (from - pos), static_cast<std::size_t>(to - from), crc);
		pos += len;
	}
	if (dec.refused || fail.is_refused() || b.reads > b.max_reads)
		return Opens::unknown;
	return pos >= need && crc == t.crc ? Opens::yes : Opens::no;
}

// Returns the target of the archive in `src`, or nothing when none can be
// confirmed or the archive is damaged.
std::optional<Target> target_of(ByteSource &src, const unsigned char *head, std::size_t n)
{
	Status fail;
	Budget b{src, &fail, head, n};
	Listing l;
	Streams encrypted;
	if (!read_listing(b, &l, &encrypted))
		return std::nullopt;
	if (encrypted.any_aes)
		return header_target(encrypted, src.size());
	return members_target(l);
}

} // namespace

BankAnswer sevenz_bank(ByteSource &src, const unsigned char *head, std::size_t n, const PasswordBank &bank,
		       unsigned max_cycles_power)
{
	const std::optional<Target> t = target_of(src, head, n);
	if (!t)
		return {};
	const std::optional<AesProps> a = aes_props(t->aes_props);
	if (!a || (a->power > std::min(max_cycles_power, sevenz_max_cycles_power) && a->power != sevenz_no_hash_power))
		return {};
	return try_bank(bank, [&](const BankPassword &p) {
		const DerivationId id{"7z-aes", a->power, {a->salt.data(), a->salt.size()}, p.line, 16};
		std::optional<DerivedKey> key = derived(bank.derivations, id, [&]() -> std::optional<DerivedKey> {
			std::vector<unsigned char> pw = utf16le(p.utf16);
			std::optional<SevenzKey> k = sevenz_key({a->salt.data(), a->salt.size()}, pw, a->power);
			crypto::wipe(pw);
			if (!k)
				return std::nullopt;
			DerivedKey d;
			std::memcpy(d.bytes.data(), k->data(), k->size());
			d.size = k->size();
			crypto::wipe(*k);
			return d;
		});
		if (!key)
			return Opens::unknown;
		SevenzKey k{};
		std::memcpy(k.data(), key->bytes.data(), k.size());
		crypto::wipe(key->bytes);
		const Opens o = try_key(src, head, n, *t, a->iv, k);
		crypto::wipe(k);
		return o;
	});
}

Classification sevenz_with_bank(ByteSource &src, const unsigned char *head, std::size_t n, Classification c,
				const PasswordBank &bank)
{
	const BankAnswer a = sevenz_bank(src, head, n, bank);
	return with_bank_answer(std::move(c), a.opens, a.line);
}
