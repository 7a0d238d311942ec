// Fuzz target: the OpenPGP check never reads outside the file, makes a
// bounded number of reads, and gives the same verdict from a head of 4 KiB
// as from the whole of a small file; on messages built from the input
// (session key packets to a key or a passphrase before encrypted data, in
// either header format, binary or armoured), it says the kind the packets
// give, and such a message cut anywhere past its first packet's header, or
// with its armour spoilt, is never regular.
#include "formats/format_table.h"
#include "formats/pgp/reader.h"
#include "formats/pgp/verdict.h"

#include "checked_source.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

namespace {

using Verdict = Classification::Verdict;

Classification run(const std::string &f, const char *name)
{
	CheckedSource src(f);
	const Classification c = classify(src, name);
	require(src.reads <= 1 + pgp_max_reads);
	require((c.verdict == Verdict::encrypted) == (c.kind != nullptr));
	require((c.verdict == Verdict::error || c.verdict == Verdict::unrecognized) == !c.reason.empty());
	require_same_from_any_head(f, name, pgp_verdict, is_pgp_signature, 1 + pgp_max_reads);
	return c;
}

// A packet of tag `tag` holding `body`, in the new header format or the
// old one, which holds tags up to 15 alone.
std::string packet(unsigned tag, const std::string &body, bool old_format)
{
	std::string p;
	const std::size_t n = body.size();
	if (old_format && tag <= 15) {
		p += static_cast<char>(0x80u | tag << 2 | 1u);
		p += static_cast<char>(n >> 8);
		p += static_cast<char>(n & 0xFF);
	} else {
		p += static_cast<char>(0xC0u | tag);
		if (n < 192) {
			p += static_cast<char>(n);
		} else {
			p += static_cast<char>(((n - 192) >> 8) + 192);
			p += static_cast<char>((n - 192) & 0xFF);
		}
	}
	return p + body;
}

// `bytes` in radix-64, lines of 64.
std::string armoured(const std::string &bytes)
{
	static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out = "-----BEGIN PGP MESSAGE-----\n\n";
	std::string line;
	for (std::size_t k = 0; k < bytes.size(); k += 3) {
		const auto byte = [&](std::size_t i) -> unsigned {
			return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
		};
		const unsigned v = byte(k) << 16 | byte(k + 1) << 8 | byte(k + 2);
		line += digits[v >> 18 & 63];
		line += digits[v >> 12 & 63];
		line += k + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
		line += k + 2 < bytes.size() ? digits[v & 63] : '=';
		if (line.size() >= 64) {
			out += line + "\n";
			line.clear();
		}
	}
	return out + line + "\n-----END PGP MESSAGE-----\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < 1)
		return 0;
	if ((data[0] & 1) == 0) {
		run(std::string(reinterpret_cast<const char *>(data + 1), size - 1), "fuzz.gpg");
		return 0;
	}
	FuzzedDataProvider in(data + 1, size - 1);
	const bool old_format = in.ConsumeBool();
	const bool armour = in.ConsumeBool();
	bool to_key = false, to_passphrase = false;
	std::string m;
	for (int k = in.ConsumeIntegralInRange(0, 4); k > 0; --k) {
		const bool key = in.ConsumeBool();
		(key ? to_key : to_passphrase) = true;
		m += packet(key ? 1 : 3, std::string(1, key ? '\x03' : '\x04') +
					  std::string(in.ConsumeIntegralInRange<std::size_t>(4, 300), 'k'),
			    old_format);
	}
	m += packet(18, "\x01" + std::string(in.ConsumeIntegralInRange<std::size_t>(1, 400), 'e'), old_format);
	const std::string f = armour ? armoured(m) : m;
	const Classification got = run(f, "m.gpg");
	require(got.verdict == Verdict::encrypted);
	require(std::strcmp(got.kind, to_key && !to_passphrase ? "pgp-public-key" : "pgp-symmetric") == 0);

	// A cut past the first header, or a spoilt byte of the armour's text.
	std::string d = f;
	const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % f.size();
	if (in.ConsumeBool())
		d.resize(std::max<std::size_t>(at, 4));
	else if (armour && at > 30 && f[at] != '\n' && f[at] != '=' && f[at] != '-')
		d[at] = '*';
	require(run(d, "m.gpg").verdict != Verdict::regular);
	return 0;
}
