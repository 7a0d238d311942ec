// Fuzz target: the PDF check, with its check of the empty user password,
// over raw bytes and over documents built from the input by pdf_writer.h.
// Every read lies within the file, is at most pdf_max_read_bytes, and a
// file's reads stay within pdf_max_reads; on a built document, which may
// have several sections, object streams and text that spells /Encrypt, the
// verdict and its password answer agree with a plain model of what was
// built. No password opens a built document (its /U matches none), so no
// copy of it, cut short or damaged anywhere, ever opens without one; cut
// short, an encrypted one is never regular; damaged only before the bytes
// that decide its verdict (the newest section, and the object that holds
// the encryption dictionary), it gives the same verdict, kind and answer;
// damaged anywhere, it is still read within bounds.
#include "formats/pdf/reader.h"
#include "formats/pdf/security.h"
#include "pdf_writer.h"
#include "formats/pdf/verdict.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Verdict = Classification::Verdict;
using Password = Classification::Password;

constexpr std::size_t head_len = 4096;

void require(bool ok)
{
	if (!ok)
		std::abort();
}

// A source over memory that aborts on a read that is empty, leaves the
// file, is larger than the reader's largest or one too many.
class CheckedSource final : public ByteSource {
public:
	explicit CheckedSource(const std::string &bytes) : bytes_(bytes) {}
	std::uint64_t size() const override { return bytes_.size(); }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		require(n > 0 && offset < bytes_.size() && n <= bytes_.size() - offset);
		require(n <= pdf_max_read_bytes);
		require(++reads_ <= pdf_max_reads);
		std::memcpy(buf, bytes_.data() + offset, n);
		return static_cast<long long>(n);
	}

private:
	const std::string &bytes_;
	int reads_ = 0;
};

Classification run(const std::string &f)
{
	CheckedSource src(f);
	const Classification c = pdf_verdict(src, reinterpret_cast<const unsigned char *>(f.data()),
					     std::min(head_len, f.size()));
	require((c.verdict == Verdict::encrypted) == (c.kind != nullptr));
	require((c.verdict == Verdict::error) == !c.reason.empty());
	require(c.verdict == Verdict::encrypted || c.password == Password::unknown);
	require((c.password == Password::default_password) == (c.default_password != nullptr));
	require(c.default_password == nullptr || *c.default_password == '\0');
	return c;
}

// An encryption dictionary chosen by the input, and the kind and password
// answer a plain reading of the handler, revision, method and the size of
// /U gives.
struct Encryption {
	std::string dict;
	const char *kind;
	Password password;
};

Encryption encryption(FuzzedDataProvider &in)
{
	static const char *const filters[] = {"Standard", "Adobe.PubSec", "FooSec", "Stand#61rd"};
	static const char *const methods[] = {"V2", "AESV2", "AESV3", "None"};
	const std::string filter = filters[in.ConsumeIntegralInRange(0, 3)];
	const int r = in.ConsumeIntegralInRange(1, 7);
	const std::string method = methods[in.ConsumeIntegralInRange(0, 3)];
	const bool crypt_filters = in.ConsumeBool();
	// /U of 48 bytes, as from revision 5, or of 32.
	const bool long_u = in.ConsumeBool();
	const int v = crypt_filters ? (r >= 5 ? 5 : 4) : (r == 2 ? 1 : 2);
	std::string d = "<< /Filter /" + filter + " /V " + std::to_string(v) + " /R " + std::to_string(r) +
			" /O (" + std::string(32, 'o') + ") /U <" + std::string(long_u ? 96 : 64, 'a') +
			"> /P -4";
	if (crypt_filters)
		d += " /CF << /StdCF << /CFM /" + method + " /Length 16 >> >> /StmF /StdCF /StrF /StdCF";
	if (in.ConsumeBool())
		d += " /Extra [1 2 0 R (x\\)) <00ff> << /Nested true >>]";
	d += " >>";

	// The kinds as a table of the plain rules.
	const char *kind = "pdf-unknown";
	const std::string m = crypt_filters ? method : "V2";
	if (filter == "Adobe.PubSec")
		kind = "pdf-pubsec";
	else if (filter == "Standard" || filter == "Stand#61rd") {
		if (r == 2)
			kind = "pdf-rc4-40";
		else if (r == 3 || (r == 4 && m == "V2"))
			kind = "pdf-rc4-128";
		else if (r == 4 && m == "AESV2")
			kind = "pdf-aes-128";
		else if ((r == 5 || r == 6) && m == "AESV3")
			kind = "pdf-aes-256";
	}
	// No password hashes to /U's bytes of 0xAA: the standard handler
	// needs one when /U has the size of its revision, and only then can
	// tell. A public-key handler needs a certificate's private key.
	Password password = Password::unknown;
	if (filter == "Adobe.PubSec")
		password = Password::key;
	else if (filter != "FooSec" && ((r >= 2 && r <= 4 && !long_u) || (r >= 5 && r <= 6 && long_u)))
		password = Password::required;
	return {d, kind, password};
}

// Text that spells /Encrypt, a trailer and startxref where only the
// trailer counts: an uncompressed content stream.
std::string decoy(FuzzedDataProvider &in)
{
	std::string s = "BT (trailer << /Encrypt 9 0 R /Root 1 0 R >>) Tj ET\n/Encrypt 9 0 R\n";
	if (in.ConsumeBool())
		s += "startxref\n0\n%%EOF\n";
	return PdfWriter::stream("", s);
}

// A valid document chosen by the input, and whether and how its newest
// trailer names encryption.
struct Built {
	std::string bytes;
	bool encrypted = false;
	const char *kind = nullptr;
	Password password = Password::unknown;
	// Whether every trailer, not just the newest, names encryption, as in
	// any real encrypted file.
	bool every_trailer = false;
	// Where the bytes that decide the verdict start: the newest section,
	// or the objects of the section that holds the encryption dictionary
	// when that is an object of its own.
	std::size_t decided_from = 0;
};

Built generate(FuzzedDataProvider &in)
{
	Built b;
	PdfWriter w(in.ConsumeBool() ? "%PDF-1.4\n" : "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
	const int sections = in.ConsumeIntegralInRange(1, 4);
	const bool encrypted = in.ConsumeBool();
	const bool direct = in.ConsumeBool();
	// The section that holds the encryption dictionary's object.
	const int home = in.ConsumeIntegralInRange(0, sections - 1);
	const Encryption e = encryption(in);
	int next = 20;
	bool every = true;
	for (int k = 0; k < sections; ++k) {
		if (encrypted && !direct && k == home)
			b.decided_from = w.bytes.size();
		PdfSectionStyle style;
		style.stream = in.ConsumeBool();
		style.predictor = in.ConsumeBool();
		style.stream_number = next++;
		if (k == 0)
			pdf_pages(w);
		std::vector<std::pair<int, std::string>> packed;
		for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
			const std::string body = in.ConsumeBool() ? decoy(in) : "(filler " + std::to_string(next) + ")";
			// Streams are never packed; other objects may be, in a
			// section that is a stream.
			if (style.stream && body[0] == '(' && in.ConsumeBool())
				packed.emplace_back(next++, body);
			else
				w.object(next++, body);
		}
		if (encrypted && !direct && k == home) {
			if (style.stream && in.ConsumeBool())
				packed.emplace_back(9, e.dict);
			else
				w.object(9, e.dict);
		}
		if (!packed.empty())
			w.object_stream(next++, packed);
		const std::size_t pad = in.ConsumeIntegralInRange<std::size_t>(0, 3) == 0
					    ? in.ConsumeIntegralInRange<std::size_t>(0, 100000)
					    : in.ConsumeIntegralInRange<std::size_t>(0, 200);
		style.gap = std::string(pad, '\n');
		// Older trailers may say anything of encryption: only the newest
		// counts.
		std::string trailer = "/Root 1 0 R /ID [<0123456789abcdef0123456789abcdef> <00>]";
		const bool newest = k == sections - 1;
		const bool names = newest ? encrypted : in.ConsumeBool();
		every = every && names;
		if (names)
			trailer += direct ? " /Encrypt " + e.dict : " /Encrypt 9 0 R";
		if (newest && (!encrypted || direct))
			b.decided_from = w.bytes.size();
		w.end_section(trailer, style);
	}
	b.bytes = w.bytes;
	b.every_trailer = every;
	b.encrypted = encrypted;
	b.kind = encrypted ? e.kind : nullptr;
	b.password = encrypted ? e.password : Password::unknown;
	return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < 1)
		return 0;
	if ((data[0] & 1) == 0) {
		// Raw bytes behind a header.
		run("%PDF-1.7\n" + std::string(reinterpret_cast<const char *>(data + 1), size - 1));
		return 0;
	}
	FuzzedDataProvider in(data + 1, size - 1);
	const Built b = generate(in);
	const Classification got = run(b.bytes);
	require(got.password != Password::default_password);
	if (b.encrypted) {
		require(got.verdict == Verdict::encrypted);
		require(std::string(got.kind) == b.kind);
		require(got.password == b.password);
	} else {
		require(got.verdict == Verdict::regular);
	}
	if (!in.ConsumeBool())
		return 0;
	// Cut short: an encrypted document stays encrypted or becomes an
	// error, unless an older trailer that the search of the tail finds
	// named no encryption. Then damage at chosen places: only the bounds
	// hold.
	std::string f = b.bytes;
	f.resize(in.ConsumeIntegralInRange<std::size_t>(0, f.size()));
	const Classification cut = run(f);
	require(cut.password != Password::default_password);
	if (b.encrypted && b.every_trailer)
		require(cut.verdict != Verdict::regular);
	// Damage before the bytes that decide: nothing the reader needs.
	f = b.bytes;
	for (int n = in.ConsumeIntegralInRange(0, 8); n > 0 && b.decided_from > 0 && in.remaining_bytes() >= 5;
	     --n) {
		const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % b.decided_from;
		f[at] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
	}
	const Classification before = run(f);
	require(before.verdict == got.verdict && before.password == got.password);
	require(got.kind == nullptr ? before.kind == nullptr
				    : before.kind != nullptr && std::string(before.kind) == got.kind);
	f = b.bytes;
	while (in.remaining_bytes() >= 5 && !f.empty()) {
		const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % f.size();
		f[at] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
	}
	require(run(f).password != Password::default_password);
	return 0;
}
