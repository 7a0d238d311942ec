// The PDF reader and kinds: every fixture of tests/data/pdf against what
// qpdf says of it, synthetic kinds (public-key handlers among them), the
// tokenizer, incremental updates, cross-reference streams and object
// streams, damaged and truncated files, and the reads each costs.
#include "formats/pdf/reader.h"
#include "formats/pdf/security.h"
#include "formats/pdf/tokens.h"
#include "pdf_fixtures.h"
#include "pdf_writer.h"
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Verdict = Classification::Verdict;
using Type = PdfObject::Type;

// The head the scanner reads of every file before it picks a reader.
constexpr std::size_t head_bytes = 4096;

// A check as the scanner makes it: one read of the head, then the reader.
// `reads` counts them all.
struct Checked {
	Classification c;
	int reads = 0;
};

Checked check(const std::string &f)
{
	MemorySource src(f);
	std::vector<unsigned char> head(head_bytes);
	const long long n = src.read(0, head.data(), head.size());
	Checked r;
	r.c = classify_pdf(src, head.data(), static_cast<std::size_t>(n));
	r.reads = src.reads();
	return r;
}

// The verdict as a line says it: "regular", "encrypted (kind)", "error: why".
std::string said(const Classification &c)
{
	switch (c.verdict) {
	case Verdict::regular:
		return "regular";
	case Verdict::encrypted:
		return std::string("encrypted (") + (c.kind ? c.kind : "?") + ")";
	default:
		return "error: " + c.reason;
	}
}

std::string said(const std::string &f) { return said(check(f).c); }

// Reads the document and the security values of `f`.
PdfSecurity security_of(const std::string &f)
{
	MemorySource src(f);
	PdfDocument doc;
	EXPECT_TRUE(read_pdf(src, reinterpret_cast<const unsigned char *>(f.data()),
			     std::min(f.size(), head_bytes), doc))
	    << doc.failure.reason();
	EXPECT_TRUE(doc.encrypted);
	return pdf_security(doc.encryption, doc.trailer);
}

TEST(PdfFixtures, EveryFileGivesItsVerdictAndAgreesWithQpdfOnEncryption)
{
	const std::vector<FixtureRow> rows = fixture_rows();
	ASSERT_GE(rows.size(), 20u);
	for (const FixtureRow &row : rows) {
		SCOPED_TRACE(row.file);
		const std::string f = fixture(row.file);
		ASSERT_FALSE(f.empty());
		const Checked r = check(f);
		EXPECT_EQ(said(r.c), row.verdict);
		EXPECT_EQ(r.c.verdict == Verdict::encrypted, row.encrypted == "yes");
		// All are small: the head and the tail hold everything.
		EXPECT_LE(r.reads, 2);
		// Each is read by its cross-reference, no search needed.
		MemorySource src(f);
		PdfDocument doc;
		EXPECT_TRUE(read_pdf(src, reinterpret_cast<const unsigned char *>(f.data()),
				     std::min(f.size(), head_bytes), doc));
		EXPECT_FALSE(doc.recovered);
	}
}

TEST(PdfFixtures, SecurityValuesAgreeWithQpdf)
{
	for (const FixtureRow &row : fixture_rows()) {
		if (row.encrypted != "yes")
			continue;
		SCOPED_TRACE(row.file);
		long long r, v, bits, p;
		char method[16];
		ASSERT_EQ(std::sscanf(row.params.c_str(), "R %lld, V %lld, %lld bits, %15[^,], P %lld", &r,
				      &v, &bits, method, &p),
			  5)
		    << row.params;
		const PdfSecurity s = security_of(fixture(row.file));
		EXPECT_EQ(s.filter, "Standard");
		EXPECT_EQ(s.r, r);
		EXPECT_EQ(s.v, v);
		EXPECT_EQ(s.length, bits);
		EXPECT_EQ(s.p, static_cast<std::uint32_t>(p));
		const std::string m = method;
		EXPECT_EQ(s.method, m == "RC4" ? "V2" : m == "AESv2" ? "AESV2" : "AESV3");
		// The strings the password check hashes, of their stated sizes:
		// escapes in literal strings are undone right.
		const std::size_t hash_len = r >= 5 ? 48 : 32;
		EXPECT_EQ(s.o.size(), hash_len);
		EXPECT_EQ(s.u.size(), hash_len);
		EXPECT_EQ(s.oe.size(), r >= 5 ? 32u : 0u);
		EXPECT_EQ(s.ue.size(), r >= 5 ? 32u : 0u);
		EXPECT_EQ(s.perms.size(), r >= 5 ? 16u : 0u);
		EXPECT_EQ(s.id0.size(), 16u);
		EXPECT_EQ(s.encrypt_metadata, row.file != "rc4-128-r4-qpdf.pdf");
	}
}

// A one-page document in one section whose trailer adds `extra`.
std::string with_trailer(const std::string &extra,
			 const std::function<void(PdfWriter &)> &objects = {})
{
	PdfWriter w;
	pdf_pages(w);
	if (objects)
		objects(w);
	w.end_section("/Root 1 0 R " + extra + " /ID [<00112233445566778899aabbccddeeff> <00>]");
	return w.bytes;
}

// The same encryption dictionary, direct in the trailer and as object 9.
std::vector<std::string> both_ways(const std::string &dict)
{
	return {with_trailer("/Encrypt " + dict),
		with_trailer("/Encrypt 9 0 R", [&](PdfWriter &w) { w.object(9, dict); })};
}

TEST(PdfKinds, FromTheEncryptionDictionary)
{
	const std::string pkcs7 = "<3082025906092a864886f70d010703a082024a30820246020100318201>";
	const struct {
		std::string dict;
		const char *verdict;
	} cases[] = {
	    {"<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>", "encrypted (pdf-rc4-40)"},
	    {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 >>", "encrypted (pdf-rc4-128)"},
	    {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 16 >> >> "
	     "/StmF /StdCF /StrF /StdCF >>",
	     "encrypted (pdf-rc4-128)"},
	    {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> "
	     "/StmF /StdCF /StrF /StdCF >>",
	     "encrypted (pdf-aes-128)"},
	    {"<< /Filter /Standard /V 5 /R 6 /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> "
	     "/StmF /StdCF /StrF /StdCF >>",
	     "encrypted (pdf-aes-256)"},
	    {"<< /Filter /Standard /V 5 /R 5 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF >>",
	     "encrypted (pdf-aes-256)"},
	    // Streams in the clear, strings by AES.
	    {"<< /Filter /Standard /V 4 /R 4 /CF << /S << /CFM /AESV2 >> >> /StmF /Identity /StrF /S >>",
	     "encrypted (pdf-aes-128)"},
	    // Nothing but embedded files encrypted.
	    {"<< /Filter /Standard /V 5 /R 6 /CF << /F << /CFM /AESV3 >> >> /EFF /F >>",
	     "encrypted (pdf-aes-256)"},
	    {"<< /Filter /Standard /V 4 /R 4 /StmF /Identity /StrF /Identity >>", "encrypted (pdf-unknown)"},
	    {"<< /Filter /Standard /V 4 /R 4 /StmF /Missing >>", "encrypted (pdf-unknown)"},
	    {"<< /Filter /Standard /V 5 /R 6 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF >>",
	     "encrypted (pdf-unknown)"},
	    {"<< /Filter /Standard /V 7 /R 7 >>", "encrypted (pdf-unknown)"},
	    {"<< /Filter /Standard >>", "encrypted (pdf-unknown)"},
	    // A name spelled with #xx escapes is the same name.
	    {"<< /Filter /Stand#61rd /V 1 /R 2 >>", "encrypted (pdf-rc4-40)"},
	    // Public-key handlers, as Acrobat writes them: recipients in the
	    // crypt filter or the dictionary, a certificate needed to open.
	    {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /CF << /DefaultCryptFilter "
	      "<< /CFM /AESV2 /Length 16 /Recipients [" +
	      pkcs7 + "] >> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>",
	     "encrypted (pdf-pubsec)"},
	    {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 /Length 128 /Recipients [" +
	      pkcs7 + "] >>",
	     "encrypted (pdf-pubsec)"},
	    {"<< /Filter /Entrust.PPKEF /SubFilter /adbe.pkcs7.s3 /V 1 /Recipients [" + pkcs7 + "] >>",
	     "encrypted (pdf-pubsec)"},
	    {"<< /Filter /FooSec /V 2 /Length 128 >>", "encrypted (pdf-unknown)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.dict);
		for (const std::string &f : both_ways(c.dict))
			EXPECT_EQ(said(f), c.verdict);
	}
}

TEST(PdfKinds, EncryptEntriesThatAreNotDictionaries)
{
	EXPECT_EQ(said(with_trailer("/Encrypt null")), "regular");
	EXPECT_EQ(said(with_trailer("")), "regular");
	EXPECT_EQ(said(with_trailer("/Encrypt 5")), "error: damaged PDF: /Encrypt is not a dictionary");
	EXPECT_EQ(said(with_trailer("/Encrypt 9 0 R", [](PdfWriter &w) { w.object(9, "42"); })),
		  "error: damaged PDF: /Encrypt is not a dictionary");
	// A reference to an object that is not there.
	EXPECT_EQ(said(with_trailer("/Encrypt 9 0 R")),
		  "error: damaged PDF: encryption dictionary 9 0 R not found");
	// A reference to null is no encryption, as qpdf says.
	EXPECT_EQ(said(with_trailer("/Encrypt 9 0 R", [](PdfWriter &w) { w.object(9, "null"); })), "regular");
}

// A dictionary without a security handler's name is no encryption
// dictionary, whether in the trailer or an object of its own, and qpdf
// opens none of these ("unsupported encryption filter"): damage, never a
// kind.
TEST(PdfKinds, DictionariesWithoutAFilterAreDamage)
{
	const std::string why = "error: damaged PDF: /Encrypt names no encryption dictionary (no /Filter)";
	for (const char *dict : {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "<< >>",
				 "<< /V 2 >>", "<< /Filter 5 /V 2 >>", "<< /Filter (Standard) /V 1 /R 2 >>",
				 "<< /Filter 20 0 R /V 1 /R 2 >>"}) {
		SCOPED_TRACE(dict);
		for (const std::string &f : both_ways(dict))
			EXPECT_EQ(said(f), why);
	}
	// So when the file is rebuilt from its trailer, startxref leading
	// nowhere, as qpdf rebuilds it and says the same.
	std::string rebuilt = both_ways("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")[1];
	const std::size_t at = rebuilt.rfind("startxref");
	ASSERT_NE(at, std::string::npos);
	rebuilt.replace(at, rebuilt.size() - at, "startxref\n7\n%%EOF\n");
	EXPECT_EQ(said(rebuilt), why);
	// A /Filter in an object of its own is the name it holds.
	EXPECT_EQ(said(with_trailer("/Encrypt << /Filter 20 0 R /V 1 /R 2 >>",
				    [](PdfWriter &w) { w.object(20, "/Standard"); })),
		  "encrypted (pdf-rc4-40)");
}

// Values of the encryption dictionary in objects of their own are read
// there, down to the crypt filter's; one that leads nowhere leaves the
// kind untold.
TEST(PdfKinds, IndirectValuesOfTheEncryptionDictionary)
{
	const auto objects = [](PdfWriter &w) {
		w.object(20, "<< /StdCF 21 0 R >>");
		w.object(21, "<< /CFM 24 0 R /Length 32 >>");
		w.object(22, "6");
		w.object(23, "5");
		w.object(24, "/AESV3");
		w.object(25, "<" + std::string(96, 'a') + ">");
		w.object(26, "40");
	};
	const struct {
		std::string dict;
		const char *verdict;
	} cases[] = {
	    {"<< /Filter /Standard /V 23 0 R /R 22 0 R /CF 20 0 R /StmF /StdCF /U 25 0 R >>",
	     "encrypted (pdf-aes-256)"},
	    {"<< /Filter /Standard /V 2 /R 3 /Length 26 0 R >>", "encrypted (pdf-rc4-40)"},
	    {"<< /Filter /Standard /V 5 /R 6 /CF 30 0 R /StmF /StdCF >>", "encrypted (pdf-unknown)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.dict);
		EXPECT_EQ(said(with_trailer("/Encrypt " + c.dict, objects)), c.verdict);
		EXPECT_EQ(said(with_trailer("/Encrypt 9 0 R",
					    [&](PdfWriter &w) {
						    objects(w);
						    w.object(9, c.dict);
					    })),
			  c.verdict);
	}
	const std::string f = with_trailer(
	    "/Encrypt << /Filter /Standard /V 5 /R 6 /CF 20 0 R /StmF /StdCF /U 25 0 R >>", objects);
	EXPECT_EQ(security_of(f).u.size(), 48u);
}

// Files of tests/data/pdf edited by hand from qpdf's output, and what qpdf
// 11.3 says of each (README.md there tells the edits).
TEST(PdfFixtures, EditedFilesAgreeWithQpdf)
{
	EXPECT_EQ(said(fixture("aes-256-indirect-edited.pdf")), "encrypted (pdf-aes-256)");
	EXPECT_EQ(said(fixture("null-encrypt-edited.pdf")), "regular");
	EXPECT_EQ(said(fixture("font-encrypt-edited.pdf")),
		  "error: damaged PDF: /Encrypt names no encryption dictionary (no /Filter)");
}

TEST(PdfSecurity, ValuesAsStored)
{
	const std::string f = with_trailer(
	    "/Encrypt << /Filter /Standard /V 4 /R 4 /Length 128 /P 4294967292 "
	    "/O (\\(a\\)\\\\\\053\r\nb) /U <41 42 4> /EncryptMetadata false "
	    "/CF << /StdCF << /CFM /AESV2 /Length 128 >> >> /StmF /StdCF >>");
	const PdfSecurity s = security_of(f);
	// Unsigned as some writers put it, the same bits as -4.
	EXPECT_EQ(s.p, 0xFFFFFFFCu);
	EXPECT_EQ(s.o, "(a)\\+\nb");
	EXPECT_EQ(s.u, "AB@");
	EXPECT_FALSE(s.encrypt_metadata);
	EXPECT_EQ(s.method, "AESV2");
	EXPECT_EQ(s.length, 128);
	EXPECT_EQ(s.id0, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
}

// The tokenizer: each text parsed whole, and what it gives.
TEST(PdfTokens, Objects)
{
	const struct {
		const char *text;
		PdfParse result;
		Type type;
		const char *value;
	} cases[] = {
	    {"/Name ", PdfParse::ok, Type::name, "Name"},
	    {"/A#20B#2f ", PdfParse::ok, Type::name, "A B/"},
	    {"/A#2 ", PdfParse::ok, Type::name, "A#2"},
	    {"/ ", PdfParse::ok, Type::name, ""},
	    {"(a(b)c) ", PdfParse::ok, Type::string, "a(b)c"},
	    {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q) ", PdfParse::ok, Type::string, "\n\r\t\b\f()\\q"},
	    {"(\\101\\60\\0617) ", PdfParse::ok, Type::string, "A01" "7"},
	    {"(a\\\r\nb\\\nc) ", PdfParse::ok, Type::string, "abc"},
	    {"(a\r\nb\rc) ", PdfParse::ok, Type::string, "a\nb\nc"},
	    {"<41 4 2 4> ", PdfParse::ok, Type::string, "AB@"},
	    {"<> ", PdfParse::ok, Type::string, ""},
	    {"<4G> ", PdfParse::bad, Type::null, ""},
	    {"12 /After", PdfParse::ok, Type::integer, ""},
	    {"-3.5 ", PdfParse::ok, Type::real, "-3.5"},
	    {".5 ", PdfParse::ok, Type::real, ".5"},
	    {"123456789012345678901 ", PdfParse::ok, Type::real, "123456789012345678901"},
	    {"1.2.3 ", PdfParse::bad, Type::null, ""},
	    {"true ", PdfParse::ok, Type::boolean, ""},
	    {"null ", PdfParse::ok, Type::null, ""},
	    {"12 0 R ", PdfParse::ok, Type::reference, ""},
	    {"12 0 obj ", PdfParse::ok, Type::integer, ""},
	    {"% comment\n/After ", PdfParse::ok, Type::name, "After"},
	    {"[1 2 R /x (y) [ ] << >>] ", PdfParse::ok, Type::array, ""},
	    {"<< /K [1 2 0 R] /D << /E (x) >> >> ", PdfParse::ok, Type::dictionary, ""},
	    {"<< /K >> ", PdfParse::bad, Type::null, ""},
	    {"<< 1 2 >> ", PdfParse::bad, Type::null, ""},
	    {"stream ", PdfParse::bad, Type::null, ""},
	    {"{ ", PdfParse::bad, Type::null, ""},
	    {"(open", PdfParse::truncated, Type::null, ""},
	    {"<< /K (x) ", PdfParse::truncated, Type::null, ""},
	    {"[1 2", PdfParse::truncated, Type::null, ""},
	    {"/Name", PdfParse::truncated, Type::null, ""},
	    {"<4142", PdfParse::truncated, Type::null, ""},
	    {"12 0", PdfParse::truncated, Type::null, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		PdfObject o;
		std::size_t pos = 0;
		ASSERT_EQ(pdf_parse_object(c.text, pos, o), c.result);
		if (c.result != PdfParse::ok)
			continue;
		EXPECT_EQ(o.type, c.type);
		if (o.is(Type::name) || o.is(Type::string) || o.is(Type::real)) {
			EXPECT_EQ(o.text, c.value);
		}
	}
}

TEST(PdfTokens, StructureOfNestedObjects)
{
	PdfObject o;
	std::size_t pos = 0;
	const std::string text = "<< /A [1 -2 3 0 R] /B << /C /D >> /A 7 /N null >> tail";
	ASSERT_EQ(pdf_parse_object(text, pos, o), PdfParse::ok);
	EXPECT_EQ(text.substr(pos), " tail");
	// Of a key given twice the last counts; a null value is no value.
	ASSERT_NE(o.get("A"), nullptr);
	EXPECT_EQ(o.get("A")->number, 7);
	EXPECT_EQ(o.get("N"), nullptr);
	ASSERT_NE(o.get("B"), nullptr);
	ASSERT_NE(o.get("B")->get("C"), nullptr);
	EXPECT_TRUE(o.get("B")->get("C")->is_name("D"));
	const PdfObject &a = o.items[0];
	ASSERT_EQ(a.items.size(), 3u);
	EXPECT_EQ(a.items[1].number, -2);
	EXPECT_TRUE(a.items[2].is(Type::reference));
	EXPECT_EQ(a.items[2].number, 3);
	EXPECT_EQ(a.items[2].generation, 0);
}

TEST(PdfTokens, NestingAndSizeAreCapped)
{
	const auto nested = [](std::size_t depth) {
		return std::string(depth, '[') + std::string(depth, ']') + " ";
	};
	PdfObject o;
	std::size_t pos = 0;
	EXPECT_EQ(pdf_parse_object(nested(pdf_max_depth), pos, o), PdfParse::ok);
	pos = 0;
	EXPECT_EQ(pdf_parse_object(nested(pdf_max_depth + 1), pos, o), PdfParse::too_large);
	pos = 0;
	std::string many = "[";
	for (std::size_t i = 0; i < pdf_max_objects; ++i)
		many += "1 ";
	EXPECT_EQ(pdf_parse_object(many + "]", pos, o), PdfParse::too_large);
}

// `f` with a section appended that adds object 99 and whose trailer is
// `trailer`, after `pad` bytes of comment lines: the encryption dictionary
// then lies out of the tail's reach and only the /Prev chain finds it.
std::string updated(const std::string &f, const std::string &trailer, std::size_t pad = 0)
{
	std::smatch m;
	const std::regex startxref("startxref\\s+(\\d+)\\s+%%EOF\\s*$");
	EXPECT_TRUE(std::regex_search(f, m, startxref));
	PdfWriter w(f);
	for (std::size_t i = 0; i < pad; i += 64)
		w.bytes += "%" + std::string(62, 'p') + "\n";
	w.object(99, "(update)");
	PdfSectionStyle style;
	style.prev = std::stoll(m[1].str());
	w.end_section(trailer, style);
	return w.bytes;
}

// The trailer entries of a fixture with /Encrypt: Root, ID, Encrypt.
std::string trailer_entries(const std::string &f, bool keep_encrypt = true)
{
	std::smatch root, id, enc;
	EXPECT_TRUE(std::regex_search(f, root, std::regex("/Root \\d+ 0 R")));
	EXPECT_TRUE(std::regex_search(f, id, std::regex("/ID ?\\[[^\\]]*\\]")));
	std::string t = root.str() + " " + id.str();
	if (keep_encrypt && std::regex_search(f, enc, std::regex("/Encrypt \\d+ 0 R")))
		t += " " + enc.str();
	return t;
}

TEST(PdfUpdates, PrevChainFindsTheEncryptionDictionary)
{
	for (const char *name : {"aes-256-user-qpdf.pdf", "rc4-40-user-gs.pdf", "aes-128-linear-qpdf.pdf"}) {
		SCOPED_TRACE(name);
		const std::string f = fixture(name);
		const std::string kind = said(f);
		for (const std::size_t pad : {std::size_t{0}, std::size_t{80000}}) {
			SCOPED_TRACE(pad);
			const std::string u = updated(f, trailer_entries(f), pad);
			const Checked r = check(u);
			EXPECT_EQ(said(r.c), kind);
			// Found by the chain, not by a search.
			MemorySource src(u);
			PdfDocument doc;
			ASSERT_TRUE(read_pdf(src, reinterpret_cast<const unsigned char *>(u.data()), head_bytes, doc));
			EXPECT_FALSE(doc.recovered);
			// Head, tail, the old section, the dictionary.
			EXPECT_LE(r.reads, 4);
		}
	}
}

TEST(PdfUpdates, OnlyTheNewestTrailerCounts)
{
	// qpdf --is-encrypted agrees: an update whose trailer drops /Encrypt
	// leaves a document it calls not encrypted.
	const std::string enc = fixture("aes-256-user-qpdf.pdf");
	EXPECT_EQ(said(updated(enc, trailer_entries(enc, false))), "regular");
	const std::string plain = fixture("plain-gs.pdf");
	PdfWriter w(plain);
	w.object(50, "<< /Filter /Standard /V 2 /R 3 /Length 128 >>");
	PdfSectionStyle style;
	style.prev = static_cast<long long>(plain.rfind("xref"));
	w.end_section(trailer_entries(plain) + " /Encrypt 50 0 R", style);
	EXPECT_EQ(said(w.bytes), "encrypted (pdf-rc4-128)");
}

// Sections of one object each, the first with the encryption dictionary
// and padding enough that only the chain reaches it, neither the head nor
// the tail; the newest trailer names it.
std::string chain(int sections)
{
	PdfWriter w;
	pdf_pages(w);
	w.bytes += std::string(8000, '\n');
	w.object(9, "<< /Filter /Standard /V 1 /R 2 >>");
	w.bytes += std::string(70000, '\n');
	w.end_section("/Root 1 0 R /Encrypt 9 0 R");
	for (int k = 1; k < sections; ++k) {
		w.object(10 + k, "(update)");
		w.end_section("/Root 1 0 R /Encrypt 9 0 R");
	}
	return w.bytes;
}

// An update that locks a plain file, its trailer past the reader's limits
// (a value nested 33 deep, an array of 4,100 numbers, a string of 66 KB):
// qpdf reads it and needs a password; the older trailer, which names no
// encryption, must not decide. With startxref and without (the search of
// the tail), a classic table or a cross-reference stream.
TEST(PdfUpdates, NewestTrailerPastTheLimitsIsNeverOvertakenByAnOlderOne)
{
	std::string numbers = "[";
	for (int k = 0; k < 4100; ++k)
		numbers += "1 ";
	numbers += "]";
	const std::string extras[] = {
	    "/Deep " + std::string(33, '[') + std::string(33, ']'),
	    "/Many " + numbers,
	    "/Long (" + std::string(66 * 1024, 's') + ")",
	};
	for (const std::string &extra : extras) {
		for (const bool stream : {false, true}) {
			SCOPED_TRACE(extra.substr(0, 8) + (stream ? " stream" : " table"));
			PdfWriter w;
			pdf_pages(w);
			w.end_section("/Root 1 0 R");
			w.object(9, "<< /Filter /Standard /V 2 /R 3 /Length 128 /O <" + std::string(64, 'a') +
					"> /U <" + std::string(64, 'b') + "> /P -4 >>");
			PdfSectionStyle style;
			style.stream = stream;
			style.stream_number = 10;
			w.end_section("/Root 1 0 R /Encrypt 9 0 R /ID [<00><00>] " + extra, style);
			const std::string cut = w.bytes.substr(0, w.bytes.rfind("startxref"));
			for (const std::string &f : {w.bytes, cut}) {
				const Checked r = check(f);
				EXPECT_NE(r.c.verdict, Verdict::regular) << said(r.c) << (f == cut ? " cut" : " whole");
			}
		}
	}
}

TEST(PdfUpdates, ChainsAreBounded)
{
	EXPECT_EQ(said(chain(2)), "encrypted (pdf-rc4-40)");
	EXPECT_EQ(said(chain(30)), "encrypted (pdf-rc4-40)");
	const Checked r = check(chain(40));
	EXPECT_EQ(said(r.c), "error: damaged PDF: more than 32 cross-reference sections");
	EXPECT_LE(r.reads, 50);
}

TEST(PdfUpdates, PrevLoopIsAnError)
{
	// The newest section's /Prev leads to itself, or to an older one that
	// leads back; the encryption dictionary is in neither.
	for (const bool self : {true, false}) {
		SCOPED_TRACE(self);
		PdfWriter w;
		pdf_pages(w);
		// The older section's /Prev, written once the newer one's offset
		// is known.
		const std::size_t first = w.end_section("/Root 1 0 R /Encrypt 9 0 R /Prev 0000000000");
		w.object(20, "(update)");
		PdfSectionStyle style;
		if (self)
			style.prev = static_cast<long long>(w.bytes.size());
		const std::size_t second = w.end_section("/Root 1 0 R /Encrypt 9 0 R", style);
		char offset[11];
		std::snprintf(offset, sizeof offset, "%010zu", self ? first : second);
		w.bytes.replace(w.bytes.find("/Prev 0000000000") + 6, 10, offset);
		const Checked r = check(w.bytes);
		EXPECT_EQ(said(r.c), "error: damaged PDF: cross-reference sections loop");
		EXPECT_LE(r.reads, 4);
	}
}

TEST(PdfStreams, CrossReferenceStreamsAndObjectStreams)
{
	const std::string dict = "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF >>";
	for (const bool predictor : {true, false})
		for (const bool packed : {true, false})
			for (const std::size_t pad : {std::size_t{0}, std::size_t{90000}}) {
				SCOPED_TRACE(testing::Message() << predictor << packed << pad);
				PdfWriter w;
				if (packed) {
					w.object_stream(5, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
							    {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
							    {9, dict}});
				} else {
					pdf_pages(w);
					w.object(9, dict);
				}
				w.bytes += std::string(pad, ' ');
				PdfSectionStyle style;
				style.stream = true;
				style.stream_number = 12;
				style.predictor = predictor;
				w.end_section("/Root 1 0 R /Encrypt 9 0 R", style);
				const Checked r = check(w.bytes);
				EXPECT_EQ(said(r.c), "encrypted (pdf-aes-128)");
				EXPECT_LE(r.reads, 4);
			}
}

// A cross-reference stream whose /Length lies is read up to its
// "endstream", found 512 KiB at a time: the word counts wherever it falls,
// across two reads too; past 4 MiB there is none.
TEST(PdfStreams, LyingLengthIsReadUpToEndstreamWhereverItFalls)
{
	constexpr std::size_t piece = 512 * 1024;
	struct Case {
		// Where "endstream" starts, from the start of the stream's data.
		std::size_t word_at;
		const char *said;
	};
	const Case cases[] = {
	    {piece - 20, "encrypted (pdf-rc4-128)"},
	    {piece - 8, "encrypted (pdf-rc4-128)"},
	    {piece - 1, "encrypted (pdf-rc4-128)"},
	    {piece, "encrypted (pdf-rc4-128)"},
	    {piece + 5, "encrypted (pdf-rc4-128)"},
	    {2 * piece - 4, "encrypted (pdf-rc4-128)"},
	    {(4u << 20) + 100, "error: damaged PDF: no cross-reference"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.word_at);
		PdfWriter w;
		pdf_pages(w);
		w.object(9, "<< /Filter /Standard /V 2 /R 3 /Length 128 >>");
		PdfSectionStyle style;
		style.stream = true;
		style.stream_number = 12;
		w.end_section("/Root 1 0 R /Encrypt 9 0 R", style);
		// Spaces after the Flate data, which ends before them, and
		// /Length left as it was.
		const std::size_t data = w.bytes.find("stream\n", w.bytes.rfind("12 0 obj")) + 7;
		const std::size_t word = w.bytes.find("\nendstream", data) + 1;
		ASSERT_LT(word - data, c.word_at);
		w.bytes.insert(word - 1, std::string(c.word_at - (word - data), ' '));
		ASSERT_EQ(w.bytes.compare(data + c.word_at, 9, "endstream"), 0);
		EXPECT_EQ(said(w.bytes), c.said);
	}
}

TEST(PdfStreams, HybridFileFindsTheDictionaryInItsXRefStm)
{
	// The table lists the pages; the stream its /XRefStm names lists the
	// object stream that holds the encryption dictionary.
	PdfWriter w;
	w.object_stream(5, {{9, "<< /Filter /Standard /V 5 /R 6 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF >>"}});
	w.bytes += std::string(70000, '%') + "\n";
	PdfSectionStyle hidden;
	hidden.stream = true;
	hidden.stream_number = 6;
	const std::size_t stm = w.end_section("", hidden);
	pdf_pages(w);
	PdfSectionStyle table;
	table.prev = -2;
	w.end_section("/Root 1 0 R /Encrypt 9 0 R /XRefStm " + std::to_string(stm), table);
	EXPECT_EQ(said(w.bytes), "encrypted (pdf-aes-256)");
}

// Replaces the offset after the last startxref of `f` with `offset`.
std::string startxref_to(const std::string &f, const std::string &offset)
{
	const std::size_t at = f.rfind("startxref") + 10;
	std::size_t end = at;
	while (end < f.size() && f[end] >= '0' && f[end] <= '9')
		++end;
	return f.substr(0, at) + offset + f.substr(end);
}

TEST(PdfDamage, StartxrefLeadingNowhereFallsBackOnTheTail)
{
	for (const FixtureRow &row : fixture_rows()) {
		SCOPED_TRACE(row.file);
		const std::string f = fixture(row.file);
		const std::size_t sx = f.rfind("startxref");
		const std::vector<std::string> damaged = {
		    startxref_to(f, "99999999"),
		    startxref_to(f, "10"),
		    startxref_to(f, std::to_string(f.size() / 2)),
		    f.substr(0, sx) + "startxreF" + f.substr(sx + 9),
		    f.substr(0, sx),
		};
		for (const std::string &d : damaged)
			EXPECT_EQ(said(d), row.verdict);
	}
}

TEST(PdfDamage, JunkBeforeTheHeader)
{
	for (const char *name : {"plain-gs.pdf", "aes-256-user-qpdf.pdf", "aes-256-objstm-qpdf.pdf"}) {
		SCOPED_TRACE(name);
		const std::string f = fixture(name);
		EXPECT_EQ(said("junk before the header\r\n" + f), said(f));
	}
}

// A file that ends as a PDF is read as one by the scanner whatever its head
// holds: 1,100 or 9,000 bytes of junk before "%PDF-", or "%PDX-". qpdf
// warns of each and needs a password.
TEST(PdfDamage, LateOrDamagedHeaderIsReadByItsTail)
{
	const std::string f = fixture("aes-256-user-qpdf.pdf");
	std::string pdx = f;
	pdx.replace(pdx.find("%PDF-"), 5, "%PDX-");
	for (const std::string &d : {std::string(1100, 'J') + "\n" + f, std::string(9000, 'J') + "\n" + f, pdx}) {
		MemorySource src(d);
		const Classification c = classify(src, "locked.pdf");
		EXPECT_EQ(said(c), "encrypted (pdf-aes-256)");
		EXPECT_EQ(c.password, Classification::Password::required);
	}
	const auto tail = [](const std::string &s) {
		return pdf_tail(reinterpret_cast<const unsigned char *>(s.data()), s.size());
	};
	EXPECT_TRUE(tail(f));
	EXPECT_TRUE(tail("trailer << /Size 3 >>\nstartxref\r\n  1234\n%%EOF\n"));
	EXPECT_FALSE(tail("startxref\n%%EOF\n"));
	EXPECT_FALSE(tail("no startxref here: mystartxref 12"));
	EXPECT_FALSE(tail(f.substr(0, f.rfind("startxref"))));
	// Only the last pdf_tail_bytes count.
	EXPECT_FALSE(tail("startxref 12\n" + std::string(pdf_tail_bytes, ' ')));
}

TEST(PdfDamage, NoCrossReferenceAtAll)
{
	const std::string no_xref = "error: damaged PDF: no cross-reference";
	std::string f = fixture("plain-gs.pdf");
	f = f.substr(0, f.rfind("trailer")) + "%%EOF\n";
	EXPECT_EQ(said(f), no_xref);
	EXPECT_EQ(said("%PDF-1.4\n"), no_xref);
	EXPECT_EQ(said("%PDF-1.4\n1 0 obj << /Encrypt 2 0 R >> endobj\nstartxref\n9\n%%EOF\n"), no_xref);
	// A linearized file's last trailer names neither the catalog nor the
	// encryption: it alone is no cross-reference.
	EXPECT_EQ(said("%PDF-1.4\n" + std::string(70000, ' ') + "trailer << /Size 4 >>\n%%EOF\n"), no_xref);
	EXPECT_EQ(said(""), no_xref);
}

// A linearized file's layout: a whole first-page trailer near the head
// whose /Prev leads to the main table at the end, `pad` bytes of pages
// between, and a last trailer that names neither catalog nor encryption.
// startxref points at the first-page table, or as some writers have it at
// the main one.
std::string linearized(bool encrypted, bool startxref_to_main, std::size_t pad)
{
	std::string f = "%PDF-1.7\n";
	const std::size_t first = f.size();
	f += "xref\n9 1\n@@@@@@@@@@ 00000 n\r\ntrailer\n<< /Size 10 /Root 1 0 R /ID [<00><00>] ";
	if (encrypted)
		f += "/Encrypt 9 0 R ";
	f += "/Prev ########## >>\nstartxref\n0\n%%EOF\n";
	const auto patch = [&f](char mark, std::size_t value) {
		char digits[11];
		std::snprintf(digits, sizeof digits, "%010zu", value);
		f.replace(f.find(std::string(10, mark)), 10, digits);
	};
	patch('@', f.size());
	f += "9 0 obj\n<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF >>\nendobj\n";
	std::vector<std::size_t> at;
	for (const char *body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
				 "<< /Type /Page /Parent 2 0 R >>"}) {
		at.push_back(f.size());
		f += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
	}
	f += std::string(pad, ' ') + "\n";
	const std::size_t main = f.size();
	patch('#', main);
	f += "xref\n0 4\n0000000000 65535 f\r\n";
	for (const std::size_t o : at) {
		char line[21];
		std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
		f += line;
	}
	f += "trailer\n<< /Size 4 >>\nstartxref\n" + std::to_string(startxref_to_main ? main : first) +
	     "\n%%EOF\n";
	return f;
}

TEST(PdfDamage, LinearizedFilesTrailerNearTheHead)
{
	for (const bool encrypted : {true, false}) {
		SCOPED_TRACE(encrypted);
		const std::string verdict = encrypted ? "encrypted (pdf-aes-128)" : "regular";
		for (const std::size_t pad : {std::size_t{100}, std::size_t{100000}}) {
			SCOPED_TRACE(pad);
			EXPECT_EQ(said(linearized(encrypted, false, pad)), verdict);
			EXPECT_EQ(said(linearized(encrypted, true, pad)), verdict);
			// Cut in the pages: the first-page trailer is all there is.
			const std::string f = linearized(encrypted, false, pad);
			EXPECT_EQ(said(f.substr(0, f.size() - 300)), verdict);
		}
	}
	// A trailer that is all there is and names no catalog is no answer.
	EXPECT_EQ(said("%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\ntrailer << /Size 1 >>\nstartxref\n9\n%%EOF\n"),
		  "error: damaged PDF: trailer names no catalog");
}

TEST(PdfDamage, TruncatedEncryptedFileIsNeverRegular)
{
	for (const FixtureRow &row : fixture_rows()) {
		if (row.encrypted != "yes")
			continue;
		SCOPED_TRACE(row.file);
		const std::string f = fixture(row.file);
		for (std::size_t n = 0; n < f.size(); n += 37) {
			const Checked r = check(f.substr(0, n));
			EXPECT_NE(r.c.verdict, Verdict::regular) << n;
			EXPECT_LE(r.reads, 4) << n;
		}
	}
}

TEST(PdfDamage, ObjectStreamThatDoesNotInflate)
{
	PdfWriter w;
	w.object_stream(5, {{9, "<< /Filter /Standard /V 2 /R 3 >>"}});
	// Bytes past zlib's header made bad, in place.
	const std::size_t data = w.bytes.find("stream\n") + 7;
	w.bytes.replace(data + 2, 6, "\xFF\xFF\xFF\xFF\xFF\xFF");
	pdf_pages(w);
	PdfSectionStyle style;
	style.stream = true;
	style.stream_number = 12;
	w.end_section("/Root 1 0 R /Encrypt 9 0 R", style);
	const Checked r = check(w.bytes);
	EXPECT_EQ(r.c.verdict, Verdict::error);
	EXPECT_TRUE(r.c.reason.starts_with("damaged PDF: object stream 5: stream does not inflate")) << r.c.reason;
}

TEST(PdfReads, PlainFilesCostHeadTailAndSection)
{
	// A large plain file whose table is in the tail: head and tail.
	PdfWriter a;
	pdf_pages(a);
	a.object(4, PdfWriter::stream("", std::string(1 << 20, 'x')));
	a.end_section("/Root 1 0 R");
	EXPECT_EQ(check(a.bytes).reads, 2);
	EXPECT_EQ(said(a.bytes), "regular");

	// One whose table is longer than the tail: its section too.
	PdfWriter b;
	pdf_pages(b);
	b.object(4, PdfWriter::stream("", std::string(1 << 20, 'x')));
	for (int n = 5; n < 6000; ++n)
		b.object(n, "(filler)");
	b.end_section("/Root 1 0 R");
	EXPECT_EQ(check(b.bytes).reads, 3);
	EXPECT_EQ(said(b.bytes), "regular");

	// A cross-reference stream at the end: head and tail.
	PdfWriter c;
	pdf_pages(c);
	c.object(4, PdfWriter::stream("", std::string(1 << 20, 'x')));
	PdfSectionStyle style;
	style.stream = true;
	style.stream_number = 5;
	c.end_section("/Root 1 0 R", style);
	EXPECT_EQ(check(c.bytes).reads, 2);
	EXPECT_EQ(said(c.bytes), "regular");

	// Encrypted, the dictionary far from the tail: one read more for it.
	PdfWriter d;
	pdf_pages(d);
	d.object(4, PdfWriter::stream("", std::string(1 << 20, 'x')));
	d.object(9, "<< /Filter /Standard /V 2 /R 3 >>");
	d.object(10, PdfWriter::stream("", std::string(1 << 20, 'x')));
	d.end_section("/Root 1 0 R /Encrypt 9 0 R");
	EXPECT_EQ(check(d.bytes).reads, 3);
	EXPECT_EQ(said(d.bytes), "encrypted (pdf-rc4-128)");
}

TEST(PdfReads, DamageIsAFailureWithItsReason)
{
	const std::string f = "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\nstartxref\n9\n%%EOF\n";
	MemorySource src(f);
	PdfDocument doc;
	EXPECT_FALSE(read_pdf(src, reinterpret_cast<const unsigned char *>(f.data()), f.size(), doc));
	EXPECT_TRUE(doc.failure.is_damaged());
	EXPECT_EQ(doc.failure.reason(), "damaged PDF: no cross-reference");
}

TEST(PdfHead, TellsPdfByItsHeader)
{
	const auto head = [](const std::string &s) {
		return pdf_head(reinterpret_cast<const unsigned char *>(s.data()), s.size());
	};
	EXPECT_TRUE(head("%PDF-1.7\n"));
	EXPECT_TRUE(head(std::string(1000, ' ') + "%PDF-1.4"));
	EXPECT_FALSE(head(std::string(1100, ' ') + "%PDF-1.4"));
	EXPECT_FALSE(head("PK\3\4"));
	EXPECT_FALSE(head("%PDF"));
}

} // namespace
