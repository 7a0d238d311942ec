// The ZIP check: verdicts on plain, ZIP-encrypted, OpenDocument and damaged
// packages, the reads each one costs, and the caps on what is read.
#include "formats/core/failure_text.h"
#include "formats/format_table.h"
#include "formats/zip/reader.h"
#include "formats/zip/verdict.h"
#include "little_endian_writer.h"
#include "verdict_said.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Verdict = Classification::Verdict;

// The head as classify reads it, before it looks at the container, from a
// file of over classify_whole_bytes.
constexpr std::size_t head_len = classify_head_bytes;

// Passes the head as classify does for a larger file: the first head_len
// bytes.
Classification check(ByteSource &src, const std::string &f)
{
	return classify_zip(src, reinterpret_cast<const unsigned char *>(f.data()),
			    std::min<std::size_t>(f.size(), head_len));
}

// Bytes that deflate poorly, so that an entry of them takes their length.
std::string noise(std::size_t n)
{
	std::string s(n, '\0');
	std::uint32_t x = 12345;
	for (char &c : s) {
		x = x * 1103515245 + 12345;
		c = static_cast<char>(x >> 24);
	}
	return s;
}

const std::string manifest_path = "META-INF/manifest.xml";

std::string odf(bool encrypted, const std::string &prefix = "manifest", ZipLayout layout = {})
{
	return zip_package(odf_entries(manifest_xml(prefix, encrypted)), layout);
}

// An ODF package of more than the tail: stored entries of `before` bytes
// before the manifest and `after` bytes after it, so that a manifest lies
// past the head and, with enough after it, before the tail.
std::string big_odf(bool encrypted, std::size_t before, std::size_t after,
		    std::function<void(std::vector<ZipEntry> &)> change = {})
{
	std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", encrypted));
	if (change)
		change(e);
	e.insert(e.begin() + 3, ZipEntry{"Pictures/b.png", noise(after)});
	e.insert(e.begin() + 2, ZipEntry{"Pictures/a.png", noise(before)});
	return zip_package(e);
}

// The manifest last, in the tail; the manifest in neither the head nor the tail.
std::string odf_in_tail(bool encrypted) { return big_odf(encrypted, 200000, 0); }
std::string odf_in_middle(bool encrypted) { return big_odf(encrypted, 10000, 200000); }

// The offsets of the last end record and of the manifest's entries.
std::size_t eocd_at(const std::string &f) { return f.rfind("PK\5\6"); }
std::size_t manifest_central_at(const std::string &f) { return f.rfind(manifest_path) - 46; }
std::size_t manifest_local_at(const std::string &f) { return f.find(manifest_path) - 30; }

std::string read_doc(const std::string &name)
{
	std::ifstream in(std::filesystem::path(ENCCHECK_DOCS) / name, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

// Puts an extra field of `n` bytes into the first local header of the
// package `f`, whose own has none, and moves the directory's offsets with it.
std::string with_first_extra(std::string f, std::size_t n)
{
	const std::size_t name_len = read_le16(f, 26);
	std::string extra(n, 'x');
	write_le16(extra, 0, 0xCAFE);
	write_le16(extra, 2, n - 4);
	f.insert(30 + name_len, extra);
	write_le16(f, 28, n);
	const std::size_t eocd = eocd_at(f);
	const std::size_t cd = read_le32(f, eocd + 16) + n;
	write_le32(f, eocd + 16, cd);
	for (std::size_t at = cd; f.compare(at, 4, "PK\1\2") == 0;
	     at += 46 + read_le16(f, at + 28) + read_le16(f, at + 30) + read_le16(f, at + 32))
		if (read_le32(f, at + 42) != 0)
			write_le32(f, at + 42, read_le32(f, at + 42) + n);
	return f;
}

// Applies `change` to the bytes of `f`.
std::string patched(std::string f, const std::function<void(std::string &)> &change)
{
	change(f);
	return f;
}

struct Case {
	const char *what;
	std::function<std::string()> file;
	Verdict verdict;
	// The kind when encrypted; the reason, or its start, when an error.
	std::string detail;
	// Reads of the source beyond the head.
	int reads;
};

// Each package gives its verdict at the cost of its reads.
TEST(ClassifyZip, Table)
{
	const Case cases[] = {
	    {"a plain OOXML package",
	     [] {
		     return zip_package({{"[Content_Types].xml", "<Types/>", true},
					 {"xl/workbook.xml", noise(100000), true}});
	     },
	     Verdict::regular, "", 1},
	    {"a plain OOXML package within the head: its end costs no read",
	     [] {
		     return zip_package({{"[Content_Types].xml", "<Types/>", true},
					 {"xl/workbook.xml", "<workbook/>", true}});
	     },
	     Verdict::regular, "", 0},
	    {"an OOXML package with an ODF mimetype later",
	     [] {
		     return zip_package({{"[Content_Types].xml", "<Types/>", true},
					 {"mimetype", std::string(odf_mimetype)},
					 {"x", noise(100000)}});
	     },
	     Verdict::regular, "", 1},
	    {"an EPUB, whose stored mimetype is not OpenDocument: its directory has no manifest",
	     [] {
		     return zip_package(
			 {{"mimetype", "application/epub+zip"}, {"x", noise(100000)}});
	     },
	     Verdict::regular, "", 1},
	    {"a ZIP-encrypted first entry",
	     [] {
		     return zip_package({{"secret.xlsx", noise(100000), false, false, true}});
	     },
	     Verdict::encrypted, "zip", 0},
	    {"a ZIP-encrypted mimetype",
	     [] {
		     std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", false));
		     e[0].encrypted = true;
		     return zip_package(e);
	     },
	     Verdict::encrypted, "zip", 0},

	    {"OOXML whose later local header within the head is encrypted",
	     [] {
		     return zip_package({{"[Content_Types].xml", "<Types/>", true},
					 {"_rels/.rels", "<Relationships/>", true},
					 {"word/document.xml", "<w:document/>", true, true, true},
					 {"x", noise(100000)}});
	     },
	     Verdict::encrypted, "zip", 0},
	    // Past data whose end only inflating would tell, a header is found by
	    // its signature, and the central directory confirms it.
	    {"OOXML whose encrypted local header follows a data descriptor",
	     [] {
		     return zip_package({{"[Content_Types].xml", "<Types/>", true, true},
					 {"_rels/.rels", "<Relationships/>", true},
					 {"word/document.xml", "<w:document/>", true, true, true},
					 {"x", noise(100000)}});
	     },
	     Verdict::encrypted, "zip", 1},
	    {"OOXML whose deflated part spells an encrypted local header",
	     [] {
		     std::string fake = "PK\x03\x04\x14";
		     fake += std::string("\x00\x01\x00\x08\x00", 5) + std::string(16, '\0');
		     fake += std::string("\x01\x00\x00\x00", 4) + "y";
		     return zip_package({{"[Content_Types].xml", "<Types/>", false, true},
					 {"word/document.xml", fake, false, true},
					 {"x", noise(100000)}});
	     },
	     Verdict::regular, "", 1},
	    {"OOXML whose encrypted entry lies past the head",
	     [] {
		     return zip_package({{"[Content_Types].xml", noise(5000)},
					 {"word/document.xml", "<w:document/>", true, false, true}});
	     },
	     Verdict::encrypted, "zip", 1},
	    {"a plain archive", [] { return zip_package({{"a.txt", "hi"}, {"b.txt", noise(9000)}}); },
	     Verdict::regular, "", 1},
	    {"an archive whose encrypted entry lies past the head",
	     [] {
		     return zip_package({{"a.txt", noise(9000)}, {"b.txt", "hi", false, false, true}});
	     },
	     Verdict::encrypted, "zip", 1},
	    {"an archive whose encrypted entry lies past the tail and a directory block",
	     [] {
		     std::vector<ZipEntry> e{{"b.txt", "hi", false, false, true}};
		     for (int k = 0; k < 4000; ++k)
			     e.insert(e.begin(), ZipEntry{"a/" + std::to_string(k) + std::string(40, 'a'), ""});
		     e.insert(e.begin(), ZipEntry{"big", noise(9000)});
		     return zip_package(e);
	     },
	     // The tail, a directory block, and the entry's local header, checked.
	     Verdict::encrypted, "zip", 4},
	    {"an archive whose first entry's name runs past the head",
	     [] { return zip_package({{std::string(5000, 'n'), "x", false, false, true}}); },
	     Verdict::encrypted, "zip", 0},
	    {"an ODF package whose mimetype is not first",
	     [] {
		     std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", true));
		     std::swap(e[0], e[1]);
		     return zip_package(e);
	     },
	     Verdict::encrypted, "odf", 0},

	    {"ODF within the head", [] { return odf(false); }, Verdict::regular, "", 0},
	    {"ODF encrypted within the head", [] { return odf(true); }, Verdict::encrypted, "odf",
	     0},
	    {"ODF encrypted, another prefix", [] { return odf(true, "m"); }, Verdict::encrypted,
	     "odf", 0},
	    {"ODF encrypted, the default namespace", [] { return odf(true, ""); },
	     Verdict::encrypted, "odf", 0},
	    {"ODF encrypted, its manifest: prefix never declared",
	     [] {
		     std::string m = manifest_xml("manifest", true);
		     const std::string decl = " xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"";
		     m.erase(m.find(decl), decl.size());
		     return zip_package(odf_entries(m));
	     },
	     Verdict::encrypted, "odf", 0},
	    {"ODF wholly encrypted",
	     [] {
		     std::string m =
			 "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
			 "opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
			 "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" +
			 std::string(odf_mimetype) +
			 "\"/><manifest:file-entry manifest:full-path=\"encrypted-package\" "
			 "manifest:media-type=\"application/vnd.oasis.opendocument.encrypted\">"
			 "<manifest:encryption-data><manifest:algorithm manifest:algorithm-"
			 "name=\"http://www.w3.org/2009/xmlenc11#aes256-gcm\"/>"
			 "</manifest:encryption-data></manifest:file-entry></manifest:manifest>";
		     return zip_package({{"mimetype", std::string(odf_mimetype)},
					 {"encrypted-package", noise(30000)},
					 {manifest_path, m, true, true}});
	     },
	     Verdict::encrypted, "odf", 1},
	    {"ODF past the head, within one tail",
	     [] {
		     std::vector<ZipEntry> e =
			 odf_entries(manifest_xml("manifest", true), noise(30000));
		     e[1].deflated = false;
		     return zip_package(e);
	     },
	     Verdict::encrypted, "odf", 1},
	    {"ODF, the manifest last, in the tail", [] { return odf_in_tail(true); },
	     Verdict::encrypted, "odf", 1},
	    {"ODF, the manifest first, before the tail", [] { return odf_in_middle(true); },
	     Verdict::encrypted, "odf", 2},
	    {"ODF plain, the manifest before the tail", [] { return odf_in_middle(false); },
	     Verdict::regular, "", 2},
	    {"a stored manifest without data descriptor",
	     [] {
		     return big_odf(true, 10000, 200000, [](std::vector<ZipEntry> &e) {
			     e[2].deflated = e[2].descriptor = false;
		     });
	     },
	     Verdict::encrypted, "odf", 2},
	    {"a local extra field longer than the read's slack",
	     [] {
		     return big_odf(true, 10000, 200000, [](std::vector<ZipEntry> &e) {
			     e[2].local_extra =
				 "\xCA\xFE" + std::string("\xE8\x03", 2) + std::string(1000, 'e');
		     });
	     },
	     Verdict::encrypted, "odf", 3},
	    {"a central directory larger than the tail",
	     [] {
		     std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", true));
		     for (int k = 0; k < 2000; ++k)
			     e.insert(e.begin() + 2, ZipEntry{"Pictures/" + std::to_string(k) +
								  std::string(40, 'p'),
							      ""});
		     return zip_package(e);
	     },
	     Verdict::encrypted, "odf", 3},
	    {"ZIP64 end records, within the head",
	     [] {
		     return odf(true, "manifest", {true, ""});
	     },
	     Verdict::encrypted, "odf", 0},
	    {"ZIP64 end records and extra fields, the manifest before the tail",
	     [] {
		     std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", false));
		     e.insert(e.begin() + 2, ZipEntry{"Pictures/a.png", noise(10000)});
		     e.push_back({"Pictures/b.png", noise(200000)});
		     return zip_package(e, {true, ""});
	     },
	     Verdict::regular, "", 2},
	    {"a comment of 65535 bytes after the end record",
	     [] {
		     return odf(true, "manifest", {false, noise(65535)});
	     },
	     Verdict::encrypted, "odf", 1},
	    {"ZIP64 and a comment of 65535 bytes",
	     [] {
		     std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", true));
		     e.insert(e.begin() + 2, ZipEntry{"Pictures/a.png", noise(100000)});
		     return zip_package(e, {true, noise(65535)});
	     },
	     Verdict::encrypted, "odf", 3},
	    {"an end record signature inside the comment",
	     [] {
		     return odf(true, "manifest",
				{false, "PK\5\6" + std::string(30, '\0') + noise(5000)});
	     },
	     Verdict::encrypted, "odf", 1},
	    {"bytes appended after the package", [] { return odf(true) + noise(10000); },
	     Verdict::encrypted, "odf", 1},
	    {"ODF without a manifest",
	     [] {
		     return zip_package(
			 {{"mimetype", std::string(odf_mimetype)}, {"content.xml", noise(100000)}});
	     },
	     Verdict::regular, "", 1},
	    {"a ZIP-encrypted manifest",
	     [] {
		     std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", false));
		     e[2].encrypted = true;
		     return zip_package(e);
	     },
	     Verdict::encrypted, "zip", 0},

	    {"a manifest with an unclosed comment before its encryption data",
	     [] {
		     std::string m = manifest_xml("manifest", true);
		     m.insert(m.find("<manifest:encryption-data"), "<!-- ");
		     return zip_package(odf_entries(m));
	     },
	     Verdict::error, "OpenDocument manifest does not parse: a comment is not closed", 0},
	    {"a manifest that is not XML",
	     [] { return zip_package(odf_entries("not a manifest")); }, Verdict::error,
	     "OpenDocument manifest does not parse: no element", 0},

	    {"a first local header cut short", [] { return std::string("PK\3\4\0\0\0\0", 8); },
	     Verdict::error, "damaged ZIP package: first local file header cut short", 0},
	    // Without end records every local header is walked from the start:
	    // the tail, then the headers past the head.
	    {"no end record: the manifest found by the walk of local headers",
	     [] {
		     const std::string f = odf_in_tail(true);
		     return f.substr(0, eocd_at(f));
	     },
	     Verdict::encrypted, "odf", 2},
	    {"no end record, a plain manifest",
	     [] {
		     const std::string f = odf_in_tail(false);
		     return f.substr(0, eocd_at(f));
	     },
	     Verdict::regular, "", 2},
	    {"cut in the middle, before the manifest", [] { return odf_in_tail(true).substr(0, 100000); },
	     Verdict::error,
	     "damaged ZIP package: no end of central directory record, and the file ends before its manifest", 2},
	    {"cut in the manifest's data",
	     [] {
		     const std::string f = odf_in_tail(false);
		     return f.substr(0, manifest_local_at(f) + 30 + manifest_path.size() + 20);
	     },
	     Verdict::error, "damaged ZIP package: no end of central directory record, and its manifest is cut short",
	     2},
	    {"no directory: an encrypted entry after a deflated one with a data descriptor, past the head",
	     [] {
		     const std::string f = zip_package({{"a.bin", noise(9000), true, true},
							{"b.txt", "hi", false, false, true},
							{"c.txt", "plain"}});
		     return f.substr(0, f.rfind("PK\1\2") + 10);
	     },
	     Verdict::encrypted, "zip", 1},
	    {"no directory: a stored entry with a data descriptor whose data spell one",
	     [] {
		     std::string data = noise(6000) + "PK\7\x08" + std::string(12, '\0') + "PK\3\4" + noise(3000);
		     const std::string f = zip_package({{"a.bin", data, false, true}, {"b.txt", "hi", false, false, true}});
		     return f.substr(0, f.find("PK\1\2"));
	     },
	     Verdict::encrypted, "zip", 1},
	    {"no directory, plain entries with data descriptors",
	     [] {
		     const std::string f = zip_package({{"a.bin", noise(9000), true, true},
							{"b.bin", noise(3000), false, true},
							{"c.txt", "plain", true, true}});
		     return f.substr(0, f.find("PK\1\2"));
	     },
	     Verdict::regular, "", 1},
	    {"no directory: a data descriptor that does not match its data",
	     [] {
		     std::string f = zip_package({{"a.bin", noise(9000), true, true}, {"c.txt", "plain"}});
		     f = f.substr(0, f.find("PK\1\2"));
		     f[f.find("PK\7\x08") + 4] ^= 1;
		     return f;
	     },
	     Verdict::error, "damaged ZIP package: an entry's data descriptor does not match its data", 1},
	    {"no directory: bytes after the entries that are no ZIP record",
	     [] {
		     const std::string f = zip_package({{"a.bin", noise(9000)}, {"c.txt", "plain"}});
		     return f.substr(0, f.find("PK\1\2")) + "garbage, not a header";
	     },
	     Verdict::error, "damaged ZIP package: no end of central directory record", 1},
	    {"a central directory outside the file",
	     [] {
		     return patched(odf_in_tail(true),
				    [](std::string &f) { write_le32(f, eocd_at(f) + 16, 0x7FFFFFFF); });
	     },
	     Verdict::error, "damaged ZIP package: central directory outside the file", 1},
	    {"a central directory over its end record",
	     [] {
		     return patched(odf_in_tail(true), [](std::string &f) {
			     const std::size_t e = eocd_at(f);
			     write_le32(f, e + 12, f.size() - e + 100);
			     write_le32(f, e + 16, e - 100);
		     });
	     },
	     Verdict::error, "damaged ZIP package: central directory overlaps its end record", 1},
	    {"a bad central directory entry",
	     [] {
		     return patched(odf_in_tail(true),
				    [](std::string &f) { f[manifest_central_at(f)] = 'X'; });
	     },
	     Verdict::error, "damaged ZIP package: bad central directory entry", 1},
	    {"a central directory entry running past the directory",
	     [] {
		     return patched(odf_in_tail(true), [](std::string &f) {
			     write_le16(f, manifest_central_at(f) + 30, 500);
		     });
	     },
	     Verdict::error, "damaged ZIP package: central directory cut short", 1},
	    {"a manifest's data leaving the file",
	     [] {
		     return patched(odf_in_middle(true), [](std::string &f) {
			     write_le32(f, manifest_central_at(f) + 20, 900000);
		     });
	     },
	     Verdict::error, "damaged ZIP package: manifest's data leaves the file", 2},
	    {"a manifest's local header outside the file",
	     [] {
		     return patched(odf_in_middle(true), [](std::string &f) {
			     write_le32(f, manifest_central_at(f) + 42, f.size() - 10);
		     });
	     },
	     Verdict::error, "damaged ZIP package: manifest's local file header outside the file",
	     1},
	    {"a manifest's local header missing",
	     [] {
		     return patched(odf_in_middle(true),
				    [](std::string &f) { f[manifest_local_at(f)] = 'X'; });
	     },
	     Verdict::error, "damaged ZIP package: manifest's local file header not found", 2},
	    {"a manifest that does not inflate",
	     [] {
		     return patched(odf_in_middle(true), [](std::string &f) {
			     f[manifest_local_at(f) + 30 + manifest_path.size()] = '\xFF';
		     });
	     },
	     Verdict::error, "damaged ZIP package: manifest does not inflate: ", 2},
	    {"a manifest whose stream is cut short",
	     [] {
		     return patched(odf_in_middle(false), [](std::string &f) {
			     const std::size_t c = manifest_central_at(f);
			     f[c + 20] = static_cast<char>(f[c + 20] - 20);
		     });
	     },
	     Verdict::error, "damaged ZIP package: manifest's data cut short", 2},
	    {"a manifest's checksum wrong",
	     [] {
		     return patched(odf_in_middle(false),
				    [](std::string &f) { f[manifest_central_at(f) + 16] ^= 1; });
	     },
	     Verdict::error, "damaged ZIP package: manifest's checksum does not match", 2},
	    {"a manifest compressed by another method",
	     [] {
		     return patched(odf(true), [](std::string &f) {
			     write_le16(f, manifest_central_at(f) + 10, 12);
		     });
	     },
	     Verdict::error, "OpenDocument manifest compressed by unsupported method 12", 0},
	    {"a ZIP64 locator pointing nowhere",
	     [] {
		     return patched(odf(true, "manifest", {true, ""}),
				    [](std::string &f) { write_le32(f, f.rfind("PK\6\7") + 8, 40); });
	     },
	     Verdict::error, "damaged ZIP package: no ZIP64 end of central directory record", 0},
	    {"a ZIP64 locator pointing past itself",
	     [] {
		     return patched(odf(true, "manifest", {true, ""}), [](std::string &f) {
			     write_le32(f, f.rfind("PK\6\7") + 8, f.size());
		     });
	     },
	     Verdict::error,
	     "damaged ZIP package: ZIP64 end of central directory record outside the file", 0},
	    {"a ZIP64 locator's signature at the end of the last name, the end record whole",
	     [] {
		     std::string name = "notes/PK\6\7" + std::string(4, '\0');
		     append_le64(name, 40);
		     append_le32(name, 1);
		     return zip_package({{"a.bin", noise(9000)}, {"b.txt", "hi", false, false, true}, {name, "x"}});
	     },
	     // The tail, which holds the encrypted entry's local header too.
	     Verdict::encrypted, "zip", 1},
	    {"ZIP64 sizes missing from the manifest's entry",
	     [] {
		     return patched(odf(true, "manifest", {true, ""}), [](std::string &f) {
			     write_le16(f, manifest_central_at(f) + 46 + manifest_path.size() + 2, 8);
		     });
	     },
	     // Read as 7-Zip reads it: the offset the field lacks stays
	     // 0xFFFFFFFF, which lies past the end.
	     Verdict::error, "damaged ZIP package: manifest's local file header outside the file", 0},
	    {"an entry whose size says ZIP64 without the field, which 7-Zip lists",
	     [] {
		     return patched(zip_package({{"a.txt", "hi"}, {"b.txt", noise(9000)}}),
				    [](std::string &f) { write_le32(f, f.rfind("PK\1\2") + 24, 0xFFFFFFFF); });
	     },
	     Verdict::regular, "", 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string f = c.file();
		MemorySource src(f);
		const Classification r = check(src, f);
		EXPECT_EQ(r.verdict, c.verdict);
		// The ZIP format's own encryption always needs a password.
		EXPECT_EQ(r.password == Classification::Password::required, c.detail.starts_with("zip"));
		if (c.verdict == Verdict::encrypted)
			EXPECT_STREQ(r.kind ? r.kind : "", c.detail.c_str());
		else
			EXPECT_EQ(r.kind, nullptr);
		if (c.verdict == Verdict::error)
			EXPECT_EQ(r.reason.substr(0, c.detail.size()), c.detail) << r.reason;
		else
			EXPECT_EQ(r.reason, "");
		EXPECT_EQ(src.reads(), c.reads);
	}
}

// An OpenDocument package from an office program whose first local header,
// the mimetype's, is odd: one that only moves its data is read through the
// central directory to the manifest; one that contradicts the directory is
// damage, never regular.
TEST(ClassifyZip, OddFirstLocalHeader)
{
	const std::string contradicts =
	    "damaged ZIP package: mimetype's local file header contradicts the central directory (";
	struct Odd {
		const char *what;
		// The field of the header changed, its width and its new value;
		// no width for the extra field.
		std::size_t at;
		int bytes;
		std::uint32_t value;
		// The start of the reason, or empty for the package's own verdict.
		std::string error;
	};
	const Odd odd[] = {
	    {"a 5000-byte extra field pushing the media type past the head", 28, 0, 5000, ""},
	    {"a compressed size of 1", 18, 4, 1, contradicts + "sizes)"},
	    {"the method deflate", 8, 2, 8, contradicts + "method)"},
	    {"a name one byte shorter", 26, 2, 7, contradicts + "name)"},
	    {"a name one byte longer", 26, 2, 9, contradicts + "name)"},
	    {"a name of no bytes", 26, 2, 0, contradicts + "name)"},
	    {"the encryption flag", 6, 2, 1, ""},
	};
	for (const char *doc : {"encrypted-lo.odt", "encrypted-lo.ods", "encrypted-lo.odp", "plain.odt",
				"plain.ods", "plain.odp"}) {
		const std::string f = read_doc(doc);
		ASSERT_EQ(f.compare(30, 8, "mimetype"), 0) << doc;
		const bool encrypted = std::string_view(doc).starts_with("encrypted");
		for (const Odd &o : odd) {
			SCOPED_TRACE(std::string(doc) + ", " + o.what);
			std::string g = f;
			if (o.bytes == 0)
				g = with_first_extra(f, o.value);
			else
				write_le(g, o.at, o.value, o.bytes);
			MemorySource src(g);
			const Classification r = classify(src);
			if (o.at == 6) {
				// The head shows an encrypted entry: so it is.
				EXPECT_EQ(r.verdict, Verdict::encrypted);
				EXPECT_STREQ(r.kind, "zip");
			} else if (!o.error.empty()) {
				EXPECT_EQ(r.verdict, Verdict::error);
				EXPECT_EQ(r.reason, o.error);
			} else if (encrypted) {
				EXPECT_EQ(r.verdict, Verdict::encrypted);
				EXPECT_STREQ(r.kind, "odf");
			} else {
				EXPECT_EQ(r.verdict, Verdict::regular) << r.reason;
			}
		}
	}
}

// The archives that Info-ZIP and 7-Zip wrote: the kind, the reads beyond
// a head of 4096 bytes (none when an encrypted entry lies within it; none
// at all past classify's, which takes these small files whole), and an AES
// entry whose extra field is gone is damage.
TEST(ClassifyZip, RealArchives)
{
	const struct {
		const char *file;
		const char *kind;
		int reads;
	} cases[] = {
	    {"plain-zip.zip", nullptr, 0},
	    {"zipcrypto-zip.zip", "zip", 0},
	    {"later-zipcrypto-zip.zip", "zip", 0},
	    {"past-head-zipcrypto-zip.zip", "zip", 1},
	    {"zipcrypto-7z.zip", "zip", 0},
	    {"aes256-7z.zip", "zip-aes", 0},
	    {"aes128-7z.zip", "zip-aes", 0},
	    {"past-head-aes256-7z.zip", "zip-aes", 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		const std::string f = read_doc("../zip/" + std::string(c.file));
		ASSERT_FALSE(f.empty());
		MemorySource src(f);
		const Classification r = classify(src);
		EXPECT_EQ(r.verdict, c.kind ? Verdict::encrypted : Verdict::regular);
		EXPECT_STREQ(r.kind ? r.kind : "", c.kind ? c.kind : "");
		ASSERT_LE(f.size(), classify_whole_bytes);
		EXPECT_EQ(src.reads(), 1);
		MemorySource past(f);
		const Classification p = check(past, f);
		EXPECT_EQ(p.verdict, r.verdict);
		EXPECT_STREQ(p.kind, r.kind);
		EXPECT_EQ(past.reads(), c.reads);

		if (c.kind == nullptr || std::string_view(c.kind) != "zip-aes")
			continue;
		std::string g = f;
		for (std::size_t at = 0; (at = g.find("\x01\x99", at)) != std::string::npos; ++at)
			g[at + 1] = '\x98';
		MemorySource src2(g);
		const Classification r2 = classify(src2);
		EXPECT_EQ(r2.verdict, Verdict::error);
		EXPECT_EQ(r2.reason, "damaged ZIP package: an AES-encrypted entry has no AES extra field");
	}
}

// A manifest of more than 4 MiB, stored or deflated.
std::string huge_manifest_odf(bool encrypted, bool deflated)
{
	std::string m = manifest_xml("manifest", encrypted);
	const std::string entry = "<manifest:file-entry manifest:full-path=\"Pictures/p.png\" "
				  "manifest:media-type=\"image/png\"/>\n";
	std::string more;
	while (more.size() <= (4u << 20))
		more += entry;
	m.insert(m.rfind("</manifest:manifest>"), more);
	std::vector<ZipEntry> e = odf_entries(m);
	e[2].deflated = e[2].descriptor = deflated;
	return zip_package(e);
}

// Past the 4 MiB cap the manifest is checked as far as the cap: encryption
// data early still counts, its absence is an error, not regular.
TEST(ClassifyZip, ManifestPastTheCap)
{
	for (const bool deflated : {true, false}) {
		SCOPED_TRACE(deflated ? "deflated" : "stored");
		const std::string enc = huge_manifest_odf(true, deflated);
		MemorySource src(enc);
		const Classification r = check(src, enc);
		EXPECT_EQ(r.verdict, Verdict::encrypted);
		EXPECT_STREQ(r.kind, "odf");

		const std::string plain = huge_manifest_odf(false, deflated);
		MemorySource src2(plain);
		const Classification r2 = check(src2, plain);
		EXPECT_EQ(r2.verdict, Verdict::error);
		EXPECT_EQ(r2.reason, "OpenDocument manifest is over 4 MiB and names no encryption "
				     "in its first 4 MiB");
		// The tail, the manifest's header and its data in blocks of 256 KiB.
		EXPECT_LE(src2.reads(), 2 + (deflated ? 8 : 16));
	}
}

// A file that is shorter than its size said gives an error, not a verdict
// from stale bytes.
TEST(ClassifyZip, FileShrank)
{
	const std::string f = odf_in_tail(true);
	const std::string shorter = f.substr(0, f.size() - 1000);
	class Shrunk final : public ByteSource {
	public:
		Shrunk(const std::string &bytes, std::uint64_t size) : mem_(bytes), size_(size) {}
		std::uint64_t size() const override { return size_; }
		long long read(std::uint64_t o, unsigned char *b, std::size_t n) override
		{
			return mem_.read(o, b, n);
		}

	private:
		MemorySource mem_;
		std::uint64_t size_;
	} src(shorter, f.size());
	const Classification r = check(src, f);
	EXPECT_EQ(r.verdict, Verdict::error);
	EXPECT_EQ(r.reason, "damaged ZIP package: file shrank while being checked");
}

// An entry's data streamed: the chunks give the data whole and in order, the
// first inflated one at most 1 KiB, the later ones at most 64 KiB, for an
// entry that ends within the first chunk and for those that run on through
// zlib's window, whose checksum is then checked over every chunk.
TEST(ZipStream, ChunksOfInflatedData)
{
	struct Case {
		const char *what;
		std::string data;
		bool deflated;
	};
	std::string text;
	for (int i = 0; text.size() < 300000; ++i)
		text += "<manifest:file-entry manifest:full-path=\"p" + std::to_string(i) + "\"/>\n";
	const Case cases[] = {
	    {"an empty entry", "", true},
	    {"one byte", "x", true},
	    {"within the first chunk", text.substr(0, 1000), true},
	    {"just past the first chunk", text.substr(0, 1025), true},
	    {"a few chunks of text", text, true},
	    {"noise over several chunks", noise(150000), true},
	    {"stored", text.substr(0, 5000), false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		for (const bool bad_checksum : {false, true}) {
			// A data descriptor: the local header holds no checksum to
			// contradict the directory's.
			std::string f = zip_package({{"a.xml", c.data, c.deflated, true}});
			if (bad_checksum)
				f[f.rfind("PK\1\2") + 16] ^= 1;
			MemorySource src(f);
			ZipReader zip(src, nullptr, 0);
			ZipCentralEntry e;
			bool found = false;
			ASSERT_TRUE(zip.find_entry("a.xml", "a.xml", &e, &found));
			ASSERT_TRUE(found);
			std::uint64_t offset = 0;
			ASSERT_TRUE(zip.check_local_header(e, "a.xml", &offset));
			std::vector<std::size_t> sizes;
			std::string got;
			bool whole = false;
			const bool ok = zip.stream_data(e, offset, e.compressed_size, [&](std::string_view chunk) {
				sizes.push_back(chunk.size());
				got += chunk;
				return true;
			}, &whole);
			EXPECT_TRUE(whole);
			EXPECT_EQ(got, c.data);
			if (bad_checksum) {
				EXPECT_FALSE(ok);
				EXPECT_EQ(zip.failure().text(), "damaged ZIP package: a.xml's checksum does not match");
			} else {
				EXPECT_TRUE(ok);
			}
			if (c.deflated && !sizes.empty()) {
				EXPECT_LE(sizes[0], 1024u);
			}
			for (const std::size_t n : sizes)
				EXPECT_LE(n, c.deflated ? std::size_t{64} << 10 : std::size_t{256} << 10);
		}
	}
}

// A reader that stops at the first chunk, as the manifest's scan does once
// it sees encryption data, is given no more of a long entry.
TEST(ZipStream, StopAtTheFirstChunk)
{
	const std::string data = noise(100000);
	const std::string f = zip_package({{"a.bin", data, true}});
	MemorySource src(f);
	ZipReader zip(src, nullptr, 0);
	ZipCentralEntry e;
	bool found = false;
	ASSERT_TRUE(zip.find_entry("a.bin", "a.bin", &e, &found));
	std::uint64_t offset = 0;
	ASSERT_TRUE(zip.check_local_header(e, "a.bin", &offset));
	int calls = 0;
	std::string got;
	bool whole = true;
	EXPECT_TRUE(zip.stream_data(e, offset, e.compressed_size, [&](std::string_view chunk) {
		++calls;
		got = chunk;
		return false;
	}, &whole));
	EXPECT_EQ(calls, 1);
	EXPECT_FALSE(whole);
	EXPECT_EQ(got, data.substr(0, got.size()));
	EXPECT_GT(got.size(), 0u);
	EXPECT_LE(got.size(), 1024u);
}

// The archives of tests/data/zip-odd, which Info-ZIP's zip and python's
// zipfile wrote and 7-Zip lists: after a program's bytes, split in parts,
// cut short, and with ZIP64 signatures in names. Each gives what its
// directory, or with none its local headers, say; the names of a split
// archive's earlier parts make them errors whatever their head holds.
TEST(ClassifyZip, OddLayouts)
{
	const struct {
		const char *file;
		// The name it is checked under, when not its own.
		const char *name;
		std::string said;
	} cases[] = {
	    {"sfx-zipcrypto-zip.exe", nullptr, "encrypted (zip)"},
	    {"sfx-adjusted-zipcrypto-zip.exe", nullptr, "encrypted (zip)"},
	    {"sfx-plain-zip.exe", nullptr, "regular"},
	    {"split-zipcrypto-zip.zip", nullptr, "encrypted (zip)"},
	    {"split-plain-zip.zip", nullptr, "regular"},
	    {"split-zipcrypto-zip.z01", nullptr,
	     "error: part 1 of a split ZIP archive: its central directory is in the .zip part"},
	    {"split-zipcrypto-zip.z01", "dir/set.Z12",
	     "error: part 12 of a split ZIP archive: its central directory is in the .zip part"},
	    {"cut-in-directory-zipcrypto-zip.zip", nullptr, "encrypted (zip)"},
	    {"cut-in-data-plain-zip.zip", nullptr, "regular"},
	    {"cut-streamed-plain-zip.zip", nullptr, "regular"},
	    {"cut-in-directory-encrypted-lo.odt", nullptr, "encrypted (odf)"},
	    {"cut-before-manifest-encrypted-lo.odt", nullptr,
	     "error: damaged ZIP package: no end of central directory record, and the file ends before its "
	     "manifest"},
	    {"zip64-locator-in-name.zip", nullptr, "regular"},
	    {"zip64-record-in-name.zip", nullptr, "regular"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		const std::string f = read_doc("../zip-odd/" + std::string(c.file));
		ASSERT_FALSE(f.empty());
		const Classification r = ::check(f, c.name != nullptr ? c.name : c.file);
		EXPECT_EQ(said(r), c.said);
		EXPECT_EQ(r.password == Classification::Password::required, c.said.starts_with("encrypted"));
	}
	// More bytes before a program's archive, whose offsets count from its
	// own start or, after `zip -A`, from the file's: it is found all the
	// same, past the tail; a directory at neither place is no archive.
	for (const char *file : {"sfx-zipcrypto-zip.exe", "sfx-adjusted-zipcrypto-zip.exe"}) {
		SCOPED_TRACE(file);
		const std::string f = noise(70000) + read_doc("../zip-odd/" + std::string(file));
		MemorySource src(f);
		EXPECT_EQ(said(classify(src, file)), "encrypted (zip)");
		std::string moved = f;
		write_le32(moved, eocd_at(moved) + 16, read_le32(moved, eocd_at(moved) + 16) + 7);
		EXPECT_EQ(said(::check(moved, file)),
			  "unrecognized (" + std::string(unrecognized_format) + ")");
	}
	// A later part may start with any format's signature: its name says
	// what it is. One that holds a whole archive is read as one.
	for (const std::string &head : {std::string("%PDF-1.7\n"), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"),
				       std::string("PK\3\4\x14\0\0\0")})
		EXPECT_EQ(said(::check(head + noise(70000), "set.z02")),
			  "error: part 2 of a split ZIP archive: its central directory is in the .zip part");
	EXPECT_EQ(said(::check(zip_package({{"a.txt", "hi", false, false, true}}), "renamed.z01")), "encrypted (zip)");
}

// A file of no format costs its head and one read of its tail, which the
// end tests of every format share; a package whose head has the signature
// is read as before, none of it searched for an archive after other bytes.
TEST(ClassifyZip, EndTestsShareOneTailRead)
{
	for (const std::size_t size : {std::size_t{20000}, std::size_t{70000}, std::size_t{300000}}) {
		SCOPED_TRACE(size);
		const std::string f = noise(size);
		MemorySource src(f);
		EXPECT_EQ(classify(src).verdict, Verdict::unrecognized);
		EXPECT_EQ(src.reads(), 2);
	}
	const std::string sfx = noise(70000) + read_doc("../zip-odd/sfx-zipcrypto-zip.exe");
	MemorySource src(sfx);
	EXPECT_EQ(said(classify(src)), "encrypted (zip)");
	// The head and the tail, which holds the archive.
	EXPECT_EQ(src.reads(), 2);
}

// The names of a split archive's parts, which a walk checks.
TEST(ZipParts, Names)
{
	const struct {
		const char *name;
		unsigned part;
	} cases[] = {
	    {"set.z01", 1}, {"dir/set.Z12", 12}, {"set.z99", 99}, {"set.z100", 100}, {"set.zip", 0}, {"set.z1", 0},
	    {"set.z0a", 0}, {"set.z00", 0},	    {"z01", 0},	      {"set.z123456", 0},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(zip_part_number(c.name), c.part) << c.name;
		EXPECT_EQ(is_volume_name(c.name), c.part != 0) << c.name;
	}
}

// A walk of local headers stops at its bounds, an error, never regular on
// the entries before: past 65,536 entries.
TEST(ZipWalk, EntriesBounded)
{
	std::vector<ZipEntry> e;
	for (int k = 0; k < 65537; ++k)
		e.push_back({"a", ""});
	std::string f = zip_package(e);
	f = f.substr(0, f.find("PK\1\2"));
	MemorySource src(f);
	EXPECT_EQ(said(check(src, f)), "error: damaged ZIP package: no end of central directory record, and over "
				      "65536 local headers; the rest is not checked");
	e.pop_back();
	f = zip_package(e);
	f = f.substr(0, f.find("PK\1\2"));
	MemorySource fewer(f);
	EXPECT_EQ(said(check(fewer, f)), "regular");
}

} // namespace
