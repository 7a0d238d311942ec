// The OpenPGP reader: the armour decoded as it is read, when there is one,
// and the packets walked by their headers (RFC 9580 §4.2) until the first
// that carries the message's content.
#include "formats/pgp/reader.h"

#include "text/radix64.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The packet tags (RFC 9580 §5).
enum Tag : unsigned {
	pkesk = 1,
	signature = 2,
	skesk = 3,
	one_pass_signature = 4,
	secret_key = 5,
	public_key = 6,
	secret_subkey = 7,
	compressed = 8,
	symmetric_data = 9,
	marker = 10,
	literal = 11,
	user_id = 13,
	public_subkey = 14,
	protected_data = 18,
	aead_data = 20,
};

// The lines that open an armour block, and what each holds.
struct ArmourKind {
	std::string_view line;
	// Whether its body is a message to walk; else it is plain as it is.
	bool message;
};
constexpr ArmourKind armour_kinds[] = {
	{"-----BEGIN PGP MESSAGE", true},
	{"-----BEGIN PGP SIGNED MESSAGE-----", false},
	{"-----BEGIN PGP SIGNATURE-----", false},
	{"-----BEGIN PGP PUBLIC KEY BLOCK-----", false},
};

constexpr std::size_t chunk = 64u << 10;

std::string damage(std::string_view why)
{
	return "damaged OpenPGP message: " + std::string(why);
}

// Where the packets' bytes come from: the file itself, or its armour
// decoded. Every failure goes to `fail`.
class Input {
public:
	virtual ~Input() = default;
	// Copies the `n` bytes at `offset` of the packets into `out`; false
	// when they end first (`*fail` then says why, or stays ok at their
	// end) or a read fails.
	virtual bool get(std::uint64_t offset, std::size_t n, unsigned char *out) = 0;
	// Whether the packets end at `offset`, as far as it can tell.
	virtual bool ends_at(std::uint64_t offset) = 0;
};

// The file's own bytes: from the head, or a window of `chunk` bytes read
// at the offset asked for, so that the headers of many packets cost one
// read.
class BinaryInput final : public Input {
public:
	BinaryInput(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail)
	    : src_(src), head_(head), n_(n), fail_(fail)
	{
	}

	bool get(std::uint64_t offset, std::size_t n, unsigned char *out) override
	{
		if (offset > src_.size() || n > src_.size() - offset)
			return false;
		if (offset + n <= n_) {
			std::memcpy(out, head_ + offset, n);
			return true;
		}
		if (offset < window_at_ || offset + n > window_at_ + window_.size()) {
			if (++reads_ > pgp_max_reads) {
				*fail_ = Status::bound("OpenPGP message needs more than " +
						       std::to_string(pgp_max_reads) + " reads to check");
				return false;
			}
			const std::size_t want =
			    static_cast<std::size_t>(std::min<std::uint64_t>(std::max(chunk, n), src_.size() - offset));
			window_.resize(want);
			const long long got = src_.read(offset, window_.data(), want);
			if (got < 0) {
				*fail_ = Status::refused(read_error(got));
				window_.clear();
				return false;
			}
			if (static_cast<std::size_t>(got) != want) {
				*fail_ = Status::damaged("file shrank while being checked");
				window_.clear();
				return false;
			}
			window_at_ = offset;
		}
		std::memcpy(out, window_.data() + (offset - window_at_), n);
		return true;
	}

	bool ends_at(std::uint64_t offset) override { return offset >= src_.size(); }

private:
	ByteSource &src_;
	const unsigned char *head_;
	std::size_t n_;
	Status *fail_;
	std::vector<unsigned char> window_;
	std::uint64_t window_at_ = 0;
	int reads_ = 0;
};

// The base64 of an armour block (RFC 9580 §6), decoded a chunk of text at
// a time from `at`, the line after the one that opens it: its header
// lines up to an empty one, then the radix-64 data up to the checksum
// line or the closing one.
class ArmourInput final : public Input {
public:
	ArmourInput(ByteSource &src, const unsigned char *head, std::size_t n, std::uint64_t at, Status *fail)
	    : src_(src), head_(head), n_(n), at_(at), fail_(fail)
	{
	}

	bool get(std::uint64_t offset, std::size_t n, unsigned char *out) override
	{
		while (decoded_.size() < offset + n && !ended_)
			if (!more())
				return false;
		if (decoded_.size() < offset + n)
			return false;
		std::memcpy(out, decoded_.data() + offset, n);
		return true;
	}

	bool ends_at(std::uint64_t offset) override
	{
		while (decoded_.size() <= offset && !ended_)
			if (!more())
				return false;
		return decoded_.size() <= offset;
	}

private:
	// Decodes the next chunk of text, the head's first; false on a failure.
	bool more()
	{
		if (at_ < n_) {
			for (; at_ < n_ && !ended_; ++at_)
				if (!take(static_cast<char>(head_[at_])))
					return false;
			at_ = n_;
			return true;
		}
		if (++reads_ > pgp_max_reads) {
			*fail_ = Status::bound("OpenPGP message needs more than " + std::to_string(pgp_max_reads) +
					       " reads to check");
			return false;
		}
		if (at_ >= src_.size()) {
			if (!body_)
				return fail(damage("its armour ends before its data"));
			ended_ = true;
			return true;
		}
		text_.resize(chunk);
		unsigned char *text = text_.data();
		const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, src_.size() - at_));
		const long long got = src_.read(at_, text, want);
		if (got < 0) {
			*fail_ = Status::refused(read_error(got));
			return false;
		}
		if (static_cast<std::size_t>(got) != want)
			return fail(std::string("file shrank while being checked"));
		at_ += want;
		for (std::size_t k = 0; k < want && !ended_; ++k)
			if (!take(static_cast<char>(text[k])))
				return false;
		if (decoded_.size() > pgp_max_armour) {
			*fail_ = Status::bound("OpenPGP message's armour decodes past " +
					       std::to_string(pgp_max_armour >> 20) + " MiB before its content");
			return false;
		}
		return true;
	}

	bool fail(std::string why)
	{
		*fail_ = Status::damaged(std::move(why));
		return false;
	}

	// Takes one byte of the text: the header lines up to an empty one,
	// then the radix-64 data.
	bool take(char c)
	{
		if (!body_) {
			if (c == '\n') {
				body_ = blank_;
				blank_ = true;
			} else {
				blank_ = blank_ && (c == ' ' || c == '\t' || c == '\r');
			}
			return true;
		}
		switch (radix_.take(c, &decoded_)) {
		case Radix64::Took::data:
			return true;
		case Radix64::Took::end:
			ended_ = true;
			return true;
		case Radix64::Took::bad:
			break;
		}
		return fail(damage("its armour holds a byte that is no radix-64"));
	}

	ByteSource &src_;
	const unsigned char *head_;
	std::size_t n_;
	std::uint64_t at_;
	Status *fail_;
	std::string decoded_;
	std::vector<unsigned char> text_;
	Radix64 radix_{false};
	bool body_ = false, blank_ = true, ended_ = false;
	int reads_ = 0;
};

// A packet's header: its tag, the bytes the header takes, its body's length
// and whether that is only the first part of it (a partial length, or the
// old format's indeterminate one).
struct Header {
	unsigned tag = 0;
	std::size_t size = 0;
	std::uint64_t length = 0;
	bool partial = false;
};

// Reads the header at `at` of `in`; false when it is cut short or no header.
bool read_header(Input &in, std::uint64_t at, Header *h)
{
	unsigned char b[6];
	if (!in.get(at, 1, b) || (b[0] & 0x80) == 0)
		return false;
	if ((b[0] & 0x40) == 0) {
		// The old format: the tag in bits 5 to 2, the length's size in 1 to 0.
		h->tag = (b[0] >> 2) & 0x0F;
		const unsigned type = b[0] & 3;
		if (type == 3) {
			h->size = 1;
			h->partial = true;
			return true;
		}
		const std::size_t len = std::size_t{1} << type;
		if (!in.get(at + 1, len, b + 1))
			return false;
		h->size = 1 + len;
		for (std::size_t k = 0; k < len; ++k)
			h->length = h->length << 8 | b[1 + k];
		return true;
	}
	h->tag = b[0] & 0x3F;
	if (!in.get(at + 1, 1, b + 1))
		return false;
	const unsigned o1 = b[1];
	if (o1 < 192) {
		h->size = 2;
		h->length = o1;
	} else if (o1 < 224) {
		if (!in.get(at + 2, 1, b + 2))
			return false;
		h->size = 3;
		h->length = ((o1 - 192) << 8) + b[2] + 192u;
	} else if (o1 == 255) {
		if (!in.get(at + 2, 4, b + 2))
			return false;
		h->size = 6;
		h->length = std::uint64_t{b[2]} << 24 | std::uint64_t{b[3]} << 16 | std::uint64_t{b[4]} << 8 | b[5];
	} else {
		h->size = 2;
		h->length = std::uint64_t{1} << (o1 & 0x1F);
		h->partial = true;
	}
	return true;
}

bool is_data(unsigned tag)
{
	return tag == symmetric_data || tag == protected_data || tag == aead_data;
}

// Whether `first`, the first byte of the body of a packet of tag `tag`, is a
// version or algorithm that such a packet has, as a message's first packet.
bool opens_a_message(unsigned tag, unsigned char first)
{
	switch (tag) {
	case pkesk:
		return first == 3 || first == 6;
	case skesk:
		return first == 4 || first == 5 || first == 6;
	case signature:
		return first >= 3 && first <= 6;
	case one_pass_signature:
		return first == 3 || first == 6;
	case compressed:
		return first <= 3;
	case literal:
		return std::string_view("btul1m").find(static_cast<char>(first)) != std::string_view::npos;
	case protected_data:
		return first == 1 || first == 2;
	case aead_data:
		return first == 1;
	case marker:
		return first == 'P';
	case public_key:
		return first >= 2 && first <= 6;
	default:
		return false;
	}
}

// The armour kind whose line opens the `n` bytes at `head` after white
// space and a UTF-8 byte order mark, with where the line after it starts.
const ArmourKind *armour_of(const unsigned char *head, std::size_t n, std::size_t *after)
{
	std::string_view text(reinterpret_cast<const char *>(head), n);
	if (text.substr(0, 3) == "\xEF\xBB\xBF")
		text.remove_prefix(3);
	const std::size_t start = text.find_first_not_of(" \t\r\n");
	if (start == std::string_view::npos)
		return nullptr;
	const std::string_view rest = text.substr(start);
	for (const ArmourKind &k : armour_kinds)
		if (rest.substr(0, k.line.size()) == k.line) {
			const std::size_t eol = rest.find('\n');
			// The opening line lies whole within the head, or it is none.
			if (eol == std::string_view::npos)
				return nullptr;
			*after = (n - text.size()) + start + eol + 1;
			return &k;
		}
	return nullptr;
}

// Walks the packets of `in` from the first until its content.
PgpMessage walk(Input &in, Status *fail)
{
	bool to_key = false, to_passphrase = false;
	std::uint64_t at = 0;
	for (int k = 0; k < pgp_max_packets; ++k) {
		Header h;
		if (!read_header(in, at, &h)) {
			if (fail->ok() && k > 0)
				*fail = Status::damaged(damage("it ends before its content"));
			return PgpMessage::none;
		}
		unsigned char first = 0;
		if (k == 0 && (!in.get(at + h.size, 1, &first) || !opens_a_message(h.tag, first)))
			return PgpMessage::none;
		if (is_data(h.tag))
			return to_passphrase || !to_key ? PgpMessage::symmetric : PgpMessage::public_key;
		switch (h.tag) {
		case pkesk:
			to_key = true;
			break;
		case skesk:
			to_passphrase = true;
			break;
		case marker:
			break;
		case compressed:
		case literal:
		case signature:
		case one_pass_signature:
		case public_key:
			if (to_key || to_passphrase) {
				*fail = Status::damaged(damage("its session keys are followed by no encrypted data"));
				return PgpMessage::none;
			}
			return PgpMessage::plain;
		default:
			// A secret key, and packets no message opens with, are none of
			// the messages read here.
			if (k == 0)
				return PgpMessage::none;
			if (h.tag == secret_key || h.tag == secret_subkey || h.tag == user_id ||
			    h.tag == public_subkey) {
				*fail = Status::damaged(damage("a key's packet stands among its session keys"));
				return PgpMessage::none;
			}
			break;
		}
		// Only data packets may be of partial or indeterminate length.
		if (h.partial) {
			*fail = Status::damaged(damage("a session key's packet has no length"));
			return PgpMessage::none;
		}
		at += h.size + h.length;
		if (in.ends_at(at)) {
			if (fail->ok())
				*fail = Status::damaged(damage("it ends before its content"));
			return PgpMessage::none;
		}
		if (!fail->ok())
			return PgpMessage::none;
	}
	*fail = Status::bound("OpenPGP message has more than " + std::to_string(pgp_max_packets) +
			      " packets before its content");
	return PgpMessage::none;
}

} // namespace

bool is_pgp_signature(const unsigned char *head, std::size_t n)
{
	std::size_t after = 0;
	if (armour_of(head, n, &after) != nullptr)
		return true;
	if (n < 2 || (head[0] & 0x80) == 0)
		return false;
	// The header and the body's first byte, within the head.
	MemorySource bytes(std::string_view(reinterpret_cast<const char *>(head), n));
	Status ignored;
	BinaryInput in(bytes, head, n, &ignored);
	Header h;
	unsigned char first = 0;
	return read_header(in, 0, &h) && h.size < n && in.get(h.size, 1, &first) && opens_a_message(h.tag, first);
}

PgpMessage read_pgp(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail)
{
	std::size_t after = 0;
	if (const ArmourKind *k = armour_of(head, n, &after); k != nullptr) {
		if (!k->message)
			return PgpMessage::plain;
		ArmourInput in(src, head, n, after, fail);
		const PgpMessage m = walk(in, fail);
		if (m == PgpMessage::none && fail->ok())
			*fail = Status::damaged(damage("its armour holds no message"));
		return m;
	}
	BinaryInput in(src, head, n, fail);
	return walk(in, fail);
}
