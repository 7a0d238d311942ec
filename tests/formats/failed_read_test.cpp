// What a failed read gives, for every format and every read classify makes:
// each fixture's reads are counted, then each one in turn fails, with and
// without a bank of passwords, and the verdict must be that read's error.
#include "bank_fixtures.h"
#include "cfb_writer.h"
#include "failing_source.h"
#include "formats/format_table.h"
#include "pdf_writer.h"
#include "platform/error_text.h"
#include "rar_writer.h"
#include "sevenz_writer.h"
#include "verdict_said.h"
#include "verifier_writer.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using Verdict = Classification::Verdict;

// One file to fail the reads of: its bytes, the path classify is told (for
// its extension and volume names) and the verdict it has when every read
// succeeds, so that a fixture that stopped being what it stands for shows.
struct Fixture {
	const char *name;
	std::function<std::string()> bytes;
	const char *path;
	Verdict verdict;
	// When not null: what answered() gives of it, read in full without a
	// bank, for a fixture whose answer is its point.
	const char *answer = nullptr;
};

// Shows a fixture by its name in the test's messages.
void PrintTo(const Fixture &f, std::ostream *os)
{
	*os << f.name;
}

// Returns a fixture's bytes from the file `name` below tests/data.
std::function<std::string()> data_file(const std::string &name)
{
	return [name] { return slurp(std::string(ENCCHECK_DATA) + "/" + name); };
}

// A file larger than classify reads whole, so that reads follow the head's.
constexpr std::size_t big = 3 * classify_whole_bytes;

// A workbook of regular sectors past the head whose FILEPASS record is
// `filepass`.
std::string big_workbook(const std::string &filepass)
{
	std::string book = workbook_with_filepass(filepass);
	book.resize(big, '\0');
	CfbWriter w;
	w.stream("Workbook", book);
	return w.build();
}

// A workbook of regular sectors past the head with no FILEPASS record.
std::string plain_workbook()
{
	// BOF of BIFF8 workbook globals, then EOF.
	const std::string bof = le16_bytes(0x0600) + le16_bytes(0x0005) + std::string(12, '\0');
	std::string book = biff_record(0x0809, bof) + biff_record(0x000A, "");
	book.resize(big, '\0');
	CfbWriter w;
	w.stream("Workbook", book);
	return w.build();
}

// A presentation whose crypt session's verifier takes `password`, its
// document stream at least `min_size` bytes.
std::string crypto_api_presentation(std::u16string_view password, std::size_t min_size)
{
	PptShape shape;
	shape.min_size = min_size;
	return ppt_with_crypt_session(crypt_session(cryptoapi_header(password, 128, counting(16, 1), counting(16, 2))),
				      shape);
}

// An agile OOXML package of a password the bank lacks, its encrypted
// package past the head.
std::string agile_compound_file()
{
	const AgileParams p;
	CfbWriter w(4);
	w.stream("EncryptionInfo", agile_info(u"not-in-bank", p));
	w.stream("EncryptedPackage", agile_package(p, rar_noise(big)));
	return w.build();
}

// A ZIP archive of a stored entry larger than the head, then `last`.
std::string big_zip(ZipEntry last)
{
	return zip_package({{"a.bin", rar_noise(big)}, std::move(last)});
}

// An OpenDocument package whose manifest, encrypted or not, lies behind a
// stored entry larger than the head.
std::string big_odf(bool encrypted)
{
	std::vector<ZipEntry> e = odf_entries(manifest_xml("manifest", encrypted));
	e.insert(e.begin() + 2, ZipEntry{"Pictures/a.png", rar_noise(big)});
	return zip_package(e);
}

// A PDF whose cross-reference table and trailer lie far from its head;
// when `encrypted`, with an encryption dictionary near its head or, when
// `far`, between two streams larger than the head and tail.
std::string big_pdf(bool encrypted, bool far = false)
{
	PdfWriter w;
	pdf_pages(w);
	if (encrypted && !far)
		w.object(9, "<< /Filter /Standard /V 2 /R 3 >>");
	w.object(4, PdfWriter::stream("", std::string(big, 'x')));
	if (encrypted && far) {
		w.object(9, "<< /Filter /Standard /V 2 /R 3 >>");
		w.object(5, PdfWriter::stream("", std::string(big, 'y')));
	}
	for (int n = 10; n < 3000; ++n)
		w.object(n, "(filler)");
	w.end_section(encrypted ? "/Root 1 0 R /Encrypt 9 0 R" : "/Root 1 0 R");
	return w.bytes;
}

// A 7z archive of an entry larger than the head and a small one, encrypted
// or not, its end header of `header`.
std::string big_7z(bool encrypted, SevenLayout::Header header = SevenLayout::Header::lzma)
{
	SevenLayout l;
	l.header = header;
	return seven_archive({{"big.bin", std::string(big, 'x')}, {"s.txt", "k\n", encrypted}}, l);
}

// A RAR `format` (4 or 5) archive of an entry larger than the head and a
// small one, encrypted or not, its headers encrypted when told.
std::string big_rar(int format, bool encrypted, bool encrypted_headers = false)
{
	const std::vector<RarEntry> entries = {{"big.bin", std::string(big, 'x')}, {"s.txt", "k\n", encrypted}};
	RarLayout l;
	l.encrypted_headers = encrypted_headers;
	return format == 4 ? rar4_archive(entries, l) : rar5_archive(entries, l);
}

const Fixture fixtures[] = {
    // Compound files: documents of the binary formats, and encrypted
    // OOXML packages.
    {"DocPlain", data_file("docs/plain.doc"), "plain.doc", Verdict::regular},
    {"DocRc4", data_file("docs/rc4-lo.doc"), "rc4-lo.doc", Verdict::encrypted},
    {"XlsRc4", data_file("docs/rc4-lo.xls"), "rc4-lo.xls", Verdict::encrypted},
    {"PptPlain", data_file("docs/plain.ppt"), "plain.ppt", Verdict::regular},
    {"XlsxStandard", data_file("docs/standard-lo.xlsx"), "standard-lo.xlsx", Verdict::encrypted},
    {"PptxAgile", data_file("docs/agile-oct.pptx"), "agile-oct.pptx", Verdict::encrypted},
    {"PptxStandard", data_file("docs/standard-lo.pptx"), "standard-lo.pptx", Verdict::encrypted},
    {"XlsPlainBuilt", plain_workbook, "a.xls", Verdict::regular},
    {"XlsRc4Built", [] { return big_workbook(rc4_filepass(u"not-in-bank")); }, "a.xls",
     Verdict::encrypted},
    {"XlsDefaultPassword", data_file("docs/vs-rc4-lo.xls"), "vs-rc4-lo.xls", Verdict::encrypted,
     "encrypted (xls-rc4), password default"},
    {"XlsxDefaultPassword", data_file("docs/vs-agile-oct.xlsx"), "vs-agile-oct.xlsx", Verdict::encrypted,
     "encrypted (ooxml-agile), password default"},
    {"PptCryptoApiBuilt", [] { return crypto_api_presentation(u"not-in-bank", big); }, "a.ppt",
     Verdict::encrypted, "encrypted (ppt-cryptoapi), password required"},
    // The verifier is read last: its read failing must not leave the
    // kind's verdict without an answer.
    {"PptDefaultPasswordBuilt",
     [] { return crypto_api_presentation(powerpoint_default_password.utf16, 4096); }, "a.ppt",
     Verdict::encrypted, "encrypted (ppt-cryptoapi), password default"},
    {"PptDefaultPasswordBigBuilt",
     [] { return crypto_api_presentation(powerpoint_default_password.utf16, big); }, "a.ppt",
     Verdict::encrypted, "encrypted (ppt-cryptoapi), password default"},
    {"XlsxAgileBuilt", agile_compound_file, "a.xlsx", Verdict::encrypted},
    // ZIP packages: OOXML, OpenDocument and plain archives.
    {"DocxPlain", data_file("docs/plain.docx"), "plain.docx", Verdict::regular},
    {"PptxPlain", data_file("docs/plain.pptx"), "plain.pptx", Verdict::regular},
    {"DocxZipCrypto", data_file("docs/zipcrypto-zip.docx"), "zipcrypto-zip.docx", Verdict::encrypted},
    {"OdtPlain", data_file("docs/plain.odt"), "plain.odt", Verdict::regular},
    {"OdtEncrypted", data_file("docs/encrypted-lo.odt"), "encrypted-lo.odt", Verdict::encrypted},
    {"ZipPlain", data_file("zip/plain-zip.zip"), "plain-zip.zip", Verdict::regular},
    {"ZipCrypto", data_file("zip/zipcrypto-zip.zip"), "zipcrypto-zip.zip", Verdict::encrypted},
    {"ZipAes", data_file("zip/aes256-7z.zip"), "aes256-7z.zip", Verdict::encrypted},
    {"ZipCryptoInBank", data_file("bank/zip-trad-deflated.zip"), "zip-trad-deflated.zip",
     Verdict::encrypted},
    {"ZipAesInBank", data_file("bank/zip-aes256.zip"), "zip-aes256.zip", Verdict::encrypted},
    {"OdtAesInBank", data_file("bank/odf-aes.odt"), "odf-aes.odt", Verdict::encrypted},
    {"OdtBlowfishInBank", data_file("bank/odf-blowfish.odt"), "odf-blowfish.odt", Verdict::encrypted},
    {"OoxmlPlainBuilt", [] { return zip_package({{"[Content_Types].xml", rar_noise(big)}}); }, "a.xlsx",
     Verdict::regular},
    {"ZipPlainBuilt", [] { return big_zip({"s.txt", "k\n"}); }, "a.zip", Verdict::regular},
    {"ZipCryptoBuilt", [] { return big_zip({"s.txt", rar_noise(100), false, false, true}); }, "a.zip",
     Verdict::encrypted},
    {"ZipAesBuilt",
     [] {
	     ZipEntry e{"s.txt", rar_noise(100)};
	     e.aes = true;
	     return big_zip(e);
     },
     "a.zip", Verdict::encrypted},
    {"OdtPlainBuilt", [] { return big_odf(false); }, "a.odt", Verdict::regular},
    {"OdtEncryptedBuilt", [] { return big_odf(true); }, "a.odt", Verdict::encrypted},
    // PDFs.
    {"PdfPlain", data_file("pdf/plain-gs.pdf"), "plain-gs.pdf", Verdict::regular},
    {"PdfRc4", data_file("pdf/rc4-40-user-gs.pdf"), "rc4-40-user-gs.pdf", Verdict::encrypted},
    {"PdfAes", data_file("pdf/aes-256-user-qpdf.pdf"), "aes-256-user-qpdf.pdf", Verdict::encrypted},
    {"PdfOwner", data_file("pdf/owner-lo.pdf"), "owner-lo.pdf", Verdict::encrypted},
    {"PdfR4InBank", data_file("bank/pdf-r4-cafe.pdf"), "pdf-r4-cafe.pdf", Verdict::encrypted},
    {"PdfR6InBank", data_file("bank/pdf-r6-cafe.pdf"), "pdf-r6-cafe.pdf", Verdict::encrypted},
    {"PdfPlainBuilt", [] { return big_pdf(false); }, "a.pdf", Verdict::regular},
    {"PdfEncryptedBuilt", [] { return big_pdf(true); }, "a.pdf", Verdict::encrypted},
    {"PdfDictionaryFarBuilt", [] { return big_pdf(true, true); }, "a.pdf", Verdict::encrypted},
    // 7z archives.
    {"SevenZipPlain", data_file("7z/plain.7z"), "plain.7z", Verdict::regular},
    {"SevenZipAes", data_file("7z/aes.7z"), "aes.7z", Verdict::encrypted},
    {"SevenZipAesNames", data_file("7z/aes-names.7z"), "aes-names.7z", Verdict::encrypted},
    {"SevenZipLaterVolume", data_file("7z/split-aes.7z.002"), "split-aes.7z.002", Verdict::error},
    {"SevenZipInBank", data_file("bank/7z-aes.7z"), "7z-aes.7z", Verdict::encrypted},
    {"SevenZipNamesInBank", data_file("bank/7z-aes-names.7z"), "7z-aes-names.7z", Verdict::encrypted},
    {"SevenZipPlainBuilt", [] { return big_7z(false); }, "a.7z", Verdict::regular},
    {"SevenZipAesBuilt", [] { return big_7z(true); }, "a.7z", Verdict::encrypted},
    {"SevenZipPlainHeaderBuilt", [] { return big_7z(true, SevenLayout::Header::plain); }, "a.7z",
     Verdict::encrypted},
    {"SevenZipAesHeaderBuilt", [] { return big_7z(false, SevenLayout::Header::aes); }, "a.7z",
     Verdict::encrypted},
    // RAR 4 and 5 archives.
    {"Rar4Plain", [] { return big_rar(4, false); }, "a.rar", Verdict::regular},
    {"Rar4Encrypted", [] { return big_rar(4, true); }, "a.rar", Verdict::encrypted},
    {"Rar4EncryptedHeaders", [] { return big_rar(4, true, true); }, "a.rar", Verdict::encrypted},
    {"Rar5Plain", [] { return big_rar(5, false); }, "a.rar", Verdict::regular},
    {"Rar5Encrypted", [] { return big_rar(5, true); }, "a.rar", Verdict::encrypted},
    {"Rar5EncryptedHeaders", [] { return big_rar(5, true, true); }, "a.rar", Verdict::encrypted},
};

// The errnos the reads fail with: two, so that the words cannot be those of
// one errno fixed in the code.
constexpr int failures[] = {EIO, EACCES};

// `said`, with the password answer of an encrypted verdict.
std::string answered(const Classification &c)
{
	static constexpr const char *needs[] = {"unknown", "required", "default", "known"};
	return said(c) + (c.verdict == Verdict::encrypted ? std::string(", password ") +
								needs[static_cast<int>(c.password)]
							  : std::string());
}

class FailedRead : public testing::TestWithParam<std::tuple<Fixture, bool>> {};

// Every read classify makes of the fixture, failed in turn, gives the
// verdict error with that read's errno in the C library's words.
TEST_P(FailedRead, IsThatReadsError)
{
	const Fixture &f = std::get<0>(GetParam());
	const bool with_bank = std::get<1>(GetParam());
	const VerdictContext context{f.path, with_bank ? &fixture_bank() : nullptr};
	const std::string bytes = f.bytes();
	ASSERT_FALSE(bytes.empty()) << f.name;

	MemorySource counting(bytes);
	const Classification good = classify(counting, context);
	ASSERT_EQ(good.verdict, f.verdict) << answered(good);
	if (f.answer != nullptr && !with_bank) {
		ASSERT_EQ(answered(good), f.answer);
	}
	const int reads = counting.reads();
	ASSERT_GE(reads, 1);

	for (int k = 1; k <= reads; ++k)
		for (const int err : failures) {
			const std::string trace = "read " + std::to_string(k) + " of " + std::to_string(reads) +
						  " failed with " + error_text(err);
			SCOPED_TRACE(trace);
			FailingSource src(bytes, k, err);
			EXPECT_EQ(answered(classify(src, context)), "error: " + error_text(err));
		}
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FailedRead,
			 testing::Combine(testing::ValuesIn(fixtures), testing::Bool()),
			 [](const testing::TestParamInfo<std::tuple<Fixture, bool>> &i) {
				 return std::string(std::get<0>(i.param).name) +
					(std::get<1>(i.param) ? "WithBank" : "");
			 });

} // namespace
