// Fuzz target: the ZIP check never reads outside the file, makes a number of
// reads bounded by the file's size, and on valid packages built from the
// input (OpenDocument or not, OOXML or an archive, with ZIP-encrypted and AES
// entries, the mimetype anywhere, a manifest that may not parse) agrees with
// a plain model that walks the whole file's local headers in order; cut
// short before their end records, they are encrypted whenever an encrypted
// local header lies whole before the cut.
#include "formats/format_table.h"
#include "formats/zip/bank.h"
#include "formats/zip/verdict.h"
#include "little_endian_writer.h"
#include "zip_writer.h"

#include "checked_source.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

using Verdict = Classification::Verdict;

// The tail, the ZIP64 locator and record, the mimetype's and the manifest's
// local headers, and the blocks of the central directory and of the
// manifest's data, 256 KiB each.
int max_reads(std::size_t size) { return 6 + 2 * static_cast<int>(size / (256 << 10) + 1); }
// The head as classify reads it before it looks at the container.
constexpr std::size_t head_len = classify_head_bytes;


// A source over memory that aborts on a read that is empty or leaves the
// file, and counts the reads.
// A bank of two passwords, and the empty one.
const PasswordBank &small_bank()
{
	static const PasswordBank bank = *read_password_bank("enccheck\n\npw").bank;
	return bank;
}

// The bank tried on the encrypted package `f`, whose verdict is `c`, reads
// only within the file, a bounded number of times, and changes nothing but
// the answer, required or known with a line of the bank.
void with_a_bank(const std::string &f, std::size_t head, const Classification &c)
{
	CheckedSource src(f);
	const Classification b =
	    zip_with_bank(src, reinterpret_cast<const unsigned char *>(f.data()), std::min(head, f.size()),
			  with_password(c, Classification::Password::required), small_bank());
	require(src.reads <= 2 * max_reads(f.size()) + 4);
	require(b.verdict == Verdict::encrypted && b.kind == c.kind);
	require(b.password == Classification::Password::required ||
		(b.password == Classification::Password::known && b.password_line >= 1 && b.password_line <= 3));
}

Classification run(const std::string &f, std::size_t head)
{
	CheckedSource src(f);
	const Classification c = classify_zip(
	    src, reinterpret_cast<const unsigned char *>(f.data()), std::min(head, f.size()));
	require(src.reads <= max_reads(f.size()));
	require((c.verdict == Verdict::encrypted) == (c.kind != nullptr));
	require((c.verdict == Verdict::error) == !c.reason.empty());
	if (c.verdict == Verdict::encrypted)
		with_a_bank(f, head, c);
	return c;
}

std::string noise(std::size_t n, std::uint32_t seed)
{
	std::string s(n, '\0');
	for (char &c : s) {
		seed = seed * 1103515245 + 12345;
		c = static_cast<char>(seed >> 24);
	}
	return s;
}

// Inflates the raw deflate stream at the start of `in`; `*used` is its length.
// Sets `*used` to the length of the deflate stream that opens `in`; false
// when it does not end within it.
bool deflated_length(std::string_view in, std::size_t *used)
{
	z_stream z{};
	require(inflateInit2(&z, -15) == Z_OK);
	z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
	z.avail_in = static_cast<uInt>(in.size());
	char buf[16384];
	int r;
	do {
		z.next_out = reinterpret_cast<Bytef *>(buf);
		z.avail_out = sizeof buf;
		r = inflate(&z, Z_NO_FLUSH);
	} while (r == Z_OK);
	*used = z.total_in;
	inflateEnd(&z);
	return r == Z_STREAM_END;
}

std::string inflate_all(std::string_view in, std::size_t *used)
{
	z_stream z{};
	require(inflateInit2(&z, -15) == Z_OK);
	z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
	z.avail_in = static_cast<uInt>(in.size());
	std::string out;
	char buf[16384];
	int r;
	do {
		z.next_out = reinterpret_cast<Bytef *>(buf);
		z.avail_out = sizeof buf;
		r = inflate(&z, Z_NO_FLUSH);
		out.append(buf, sizeof buf - z.avail_out);
	} while (r == Z_OK);
	require(r == Z_STREAM_END);
	*used = z.total_in;
	inflateEnd(&z);
	return out;
}

// Whether `text`, its comments taken out, has an element <P:encryption-data
// for a prefix P bound to the manifest namespace anywhere, or
// <encryption-data with it the default.
bool plain_declares(const std::string &text)
{
	static const std::regex comment("<!--[\\s\\S]*?-->");
	const std::string xml = std::regex_replace(text, comment, "");
	static const std::regex binding("xmlns(:([A-Za-z_][A-Za-z0-9._-]*))?=\"urn:oasis:names:tc:"
					"opendocument:xmlns:manifest:1\\.0\"");
	for (std::sregex_iterator it(xml.begin(), xml.end(), binding), end; it != end; ++it) {
		const std::string tag =
		    "<" + ((*it)[2].matched ? (*it)[2].str() + ":" : "") + "encryption-data";
		for (std::size_t at = xml.find(tag); at != std::string::npos;
		     at = xml.find(tag, at + 1)) {
			const char next =
			    at + tag.size() < xml.size() ? xml[at + tag.size()] : '\0';
			if (next == ' ' || next == '/' || next == '>' || next == '\n')
				return true;
		}
	}
	return false;
}

// The verdict on a valid package `f`, from its local headers in file order:
// the first encrypted entry within the head gives its kind, else the first
// anywhere, an OOXML part name in the head or not (a part added encrypted at
// the end of a plain package counts); otherwise the manifest tells, as far as `manifest_end` when it holds an
// unclosed comment there (encrypted if its encryption data come before,
// else an error).
Classification model(const std::string &f, std::size_t manifest_end)
{
	Classification c;
	bool in_head = true;
	const char *head_kind = nullptr, *kind = nullptr;
	std::string manifest;
	bool has_manifest = false;
	for (std::size_t at = 0; f.compare(at, 4, "PK\3\4") == 0;) {
		const unsigned flags = read_le16(f, at + 6), method = read_le16(f, at + 8);
		const std::string name = f.substr(at + 30, read_le16(f, at + 26));
		const std::size_t data = at + 30 + name.size() + read_le16(f, at + 28);
		in_head = in_head && data <= head_len;
		const char *k = method == 99 ? "zip-aes" : (flags & 1) ? "zip" : nullptr;
		if (in_head && k != nullptr && head_kind == nullptr)
			head_kind = k;
		if (kind == nullptr)
			kind = k;
		std::size_t len = read_le32(f, at + 18);
		std::string bytes;
		// The writer's data with a descriptor are deflated, encrypted or not.
		if (method == 8 || (flags & 8))
			bytes = inflate_all(std::string_view(f).substr(data), &len);
		else
			bytes = f.substr(data, len);
		if (name == "META-INF/manifest.xml" && !has_manifest) {
			has_manifest = true;
			manifest = bytes;
		}
		at = data + len + ((flags & 8) ? 16 : 0);
		in_head = in_head && at <= head_len;
	}
	auto encrypted = [&](const char *k) {
		c.verdict = Verdict::encrypted;
		c.kind = k;
		return c;
	};
	if (head_kind != nullptr)
		return encrypted(head_kind);
	if (kind != nullptr)
		return encrypted(kind);
	if (!has_manifest)
		return c;
	if (plain_declares(manifest.substr(0, manifest_end)))
		return encrypted("odf");
	if (manifest_end < manifest.size()) {
		c.verdict = Verdict::error;
		c.reason = "unclosed comment";
	}
	return c;
}

// A valid package chosen by the input: ODF or not, a manifest with or
// without encryption data under one of several prefixes, with decoys and
// perhaps an unclosed comment, the mimetype first or later, filler entries
// before and after it, some encrypted by ZIP or AES, an OOXML part name
// first, ZIP64 end records, a comment. `*manifest_end` is where the
// manifest's unclosed comment starts, or npos.
std::string generate(FuzzedDataProvider &in, std::size_t *manifest_end)
{
	static const char *const prefixes[] = {"manifest", "m", "", "odf_1.x"};
	const std::string prefix = prefixes[in.ConsumeIntegralInRange(0, 3)];
	const std::string p = prefix.empty() ? "" : prefix + ":";
	const bool encrypted = in.ConsumeBool();
	std::string manifest = manifest_xml(prefix, encrypted);
	const std::size_t root_end = manifest.rfind("</");
	std::string inner;
	if (in.ConsumeBool())
		inner += "<x:encryption-data xmlns:x=\"urn:example\"/>";
	if (in.ConsumeBool())
		inner += "<" + p + "encryption-database/>";
	const bool decoy_comment = in.ConsumeBool();
	if (decoy_comment)
		inner += "<!-- <" + p + "encryption-data/> -->";
	if (in.ConsumeBool())
		inner += "<" + p + "file-entry " + p + "full-path=\"encrypted-package\"><" + p +
			 "encryption-data/></" + p + "file-entry>";
	for (int k = in.ConsumeIntegralInRange(0, 200); k > 0; --k)
		inner += "<" + p + "file-entry " + p + "full-path=\"Pictures/" + std::to_string(k) +
			 ".png\"/>\n";
	manifest.insert(root_end, inner);
	*manifest_end = std::string::npos;
	switch (in.ConsumeIntegralInRange(0, 7)) {
	case 0:
		// Before the decoy comment, whose end would close it.
		if (!decoy_comment)
			*manifest_end = manifest.find("<" + p + "file-entry");
		break;
	case 1:
		*manifest_end = manifest.rfind("</");
		break;
	default:
		break;
	}
	if (*manifest_end != std::string::npos)
		manifest.insert(*manifest_end, "<!-- ");

	std::vector<ZipEntry> e;
	if (in.ConsumeIntegralInRange(0, 7) != 0)
		e.emplace_back("mimetype", std::string(odf_mimetype));
	else
		e.emplace_back("mimetype", "application/epub+zip");
	e.front().encrypted = in.ConsumeIntegralInRange(0, 15) == 0;
	const bool has_manifest = in.ConsumeIntegralInRange(0, 7) != 0;
	ZipEntry m("META-INF/manifest.xml", manifest, in.ConsumeBool());
	m.descriptor = m.deflated && in.ConsumeBool();
	m.encrypted = in.ConsumeIntegralInRange(0, 15) == 0;
	m.local_extra =
	    std::string(4, '\0') + noise(in.ConsumeIntegralInRange<std::size_t>(0, 1000), 7);
	write_le16(m.local_extra, 0, 0xCAFE);
	write_le16(m.local_extra, 2, m.local_extra.size() - 4);
	if (in.ConsumeBool())
		m.local_extra.clear();

	std::vector<ZipEntry> before, after;
	for (int k = in.ConsumeIntegralInRange(0, 4); k > 0; --k) {
		const bool big = in.ConsumeBool();
		const std::size_t n =
		    in.ConsumeIntegralInRange<std::size_t>(0, big ? 150000 : 3000);
		ZipEntry f("Pictures/" + std::to_string(k) +
			       std::string(in.ConsumeIntegralInRange<std::size_t>(0, 60), 'n'),
			   noise(n, in.ConsumeIntegral<std::uint32_t>()), !big && in.ConsumeBool());
		f.descriptor = f.deflated && in.ConsumeBool();
		const int lock = in.ConsumeIntegralInRange(0, 9);
		f.encrypted = lock == 0;
		f.aes = lock == 1;
		(in.ConsumeBool() ? before : after).push_back(f);
	}
	e.insert(e.end(), before.begin(), before.end());
	if (has_manifest)
		e.push_back(m);
	e.insert(e.end(), after.begin(), after.end());
	// The mimetype later, or an OOXML part first.
	switch (in.ConsumeIntegralInRange(0, 5)) {
	case 0:
		std::rotate(e.begin(), e.begin() + 1,
			    e.begin() + in.ConsumeIntegralInRange<std::ptrdiff_t>(
					    1, static_cast<std::ptrdiff_t>(e.size())));
		break;
	case 1:
		e.insert(e.begin(), ZipEntry("[Content_Types].xml", "<Types/>", in.ConsumeBool(),
					     in.ConsumeBool()));
		e.front().descriptor = e.front().descriptor && e.front().deflated;
		e.erase(e.begin() + 1);
		break;
	default:
		break;
	}

	ZipLayout layout;
	layout.zip64 = in.ConsumeBool();
	if (in.ConsumeBool())
		layout.comment = noise(in.ConsumeIntegralInRange<std::size_t>(0, 65535), 99);
	return zip_package(e, layout);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < 2)
		return 0;
	if ((data[0] & 1) == 0) {
		// Raw bytes after a local header signature, with a head of a chosen
		// length: everything past it must come through reads.
		const std::string f =
		    "PK\3\4" + std::string(reinterpret_cast<const char *>(data + 2), size - 2);
		run(f, data[1] == 0 ? head_len : 30 + std::size_t{data[1]} * 16);
		return 0;
	}
	FuzzedDataProvider in(data + 1, size - 1);
	std::size_t manifest_end = 0;
	std::string f = generate(in, &manifest_end);
	const bool damage = in.ConsumeBool();
	if (!damage && in.ConsumeIntegralInRange(0, 3) == 0) {
		// Cut short at a chosen place, its end records gone: every local
		// header before the cut is walked, so an encrypted one whose header
		// lies whole before it is found.
		const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(1, f.size());
		f.resize(cut);
		const Classification got = run(f, head_len);
		for (std::size_t at = 0; at + 30 <= f.size() && f.compare(at, 4, "PK\3\4") == 0;) {
			const unsigned flags = read_le16(f, at + 6), method = read_le16(f, at + 8);
			const std::size_t data = at + 30 + read_le16(f, at + 26) + read_le16(f, at + 28);
			if (data > f.size())
				break;
			if ((flags & 1) != 0 || method == 99) {
				require(got.verdict == Verdict::encrypted);
				break;
			}
			std::size_t len = read_le32(f, at + 18);
			if ((flags & 8) != 0 && !deflated_length(std::string_view(f).substr(data), &len))
				break;
			at = data + len + ((flags & 8) ? 16 : 0);
		}
		require(got.verdict != Verdict::unrecognized);
		return 0;
	}
	if (!damage) {
		const Classification got = run(f, head_len);
		const Classification want = model(f, manifest_end);
		const bool agree = got.verdict == want.verdict &&
				   std::string(got.kind ? got.kind : "") == (want.kind ? want.kind : "");
		if (!agree)
			std::fprintf(stderr, "check: %d %s %s\nmodel: %d %s\n", static_cast<int>(got.verdict),
				     got.kind ? got.kind : "-", got.reason.c_str(),
				     static_cast<int>(want.verdict), want.kind ? want.kind : "-");
		require(agree);
		return 0;
	}
	// Damage at chosen places: only the safety properties hold.
	while (in.remaining_bytes() >= 5) {
		const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % f.size();
		const std::uint8_t v = in.ConsumeIntegral<std::uint8_t>();
		if (v == 0 && in.ConsumeBool())
			f.resize(at);
		else
			f[at] = static_cast<char>(v);
		if (f.empty())
			return 0;
	}
	run(f, head_len);
	return 0;
}
