// The structural check end to end over memory: every encryption kind told
// from a compound file, the regular and damaged cases, and the reads each
// costs. The compound files here are synthetic, built by cfb_writer.h from
// the published layouts of the streams, not saved by Office, but for the
// real documents whose directories the tests damage.
#include "formats/format_table.h"

#include "bank_fixtures.h"
#include "cfb_writer.h"
#include "crypto/ooxml_verifier.h"
#include "little_endian_writer.h"
#include "verifier_writer.h"
#include "fixtures.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Verdict = Classification::Verdict;
namespace fs = std::filesystem;



// `s` padded with `fill` bytes to at least `n` bytes.
std::string padded(std::string s, std::size_t n, char fill = 'z')
{
	if (s.size() < n)
		s.append(n - s.size(), fill);
	return s;
}

// Synthetic EncryptionInfo: the version, flags, then filler where the
// header or the XML descriptor would be.
std::string encryption_info(std::uint16_t major, std::uint16_t minor)
{
	return padded(le16_bytes(major) + le16_bytes(minor) + le32_bytes(0x40), 600);
}

// Synthetic EncryptedPackage: the size of the package, then its "cipher".
std::string encrypted_package()
{
	return padded(le32_bytes(9000) + le32_bytes(0), 9016, '\x5A');
}

// A BIFF record: type, length, data.
std::string record(std::uint16_t type, const std::string &data)
{
	return le16_bytes(type) + le16_bytes(static_cast<std::uint16_t>(data.size())) + data;
}

// A BOF record of BIFF8 (0x0600) or BIFF5 (0x0500) for workbook globals.
std::string bof(std::uint16_t version = 0x0600)
{
	return record(0x0809, le16_bytes(version) + le16_bytes(0x0005) + std::string(12, '\0'));
}

// A synthetic Workbook stream: BOF, `records`, a few ordinary records, EOF,
// and filler to make it a stream of regular sectors.
std::string workbook(const std::string &records, std::uint16_t version = 0x0600)
{
	const std::string tail = record(0x00E1, le16_bytes(0x04B0)) + record(0x00C1, le16_bytes(0)) +
				 record(0x0042, le16_bytes(0x04E4)) + record(0x000A, "");
	return padded(bof(version) + records + tail, 6000, '\0');
}

// FILEPASS with an encryption type and, for RC4 and CryptoAPI, a version.
std::string filepass(std::uint16_t type, std::uint16_t major = 0, std::uint16_t minor = 0)
{
	if (type == 0)
		return record(0x002F, le16_bytes(0) + le16_bytes(0x1234) + le16_bytes(0x5678));
	return record(0x002F, le16_bytes(type) + le16_bytes(major) + le16_bytes(minor) + std::string(48, '\x11'));
}

// A synthetic WordDocument stream: a FibBase with wIdent 0xA5EC and `flags`.
std::string word_document(std::uint16_t flags)
{
	std::string fib = le16_bytes(0xA5EC) + le16_bytes(0x00C1) + le16_bytes(0) + le16_bytes(0x0409) + le16_bytes(0) + le16_bytes(flags);
	return padded(fib, 5000, '\0');
}

// A synthetic table stream opening with an encryption header's version.
std::string table(std::uint16_t major, std::uint16_t minor)
{
	return padded(le16_bytes(major) + le16_bytes(minor) + le32_bytes(0x04), 4500, '\x22');
}

// A synthetic "Current User" stream: CurrentUserAtom with `token`.
std::string current_user(std::uint32_t token)
{
	return le16_bytes(0) + le16_bytes(0x0FF6) + le32_bytes(0x1C) + le32_bytes(0x14) + le32_bytes(token) +
	       le32_bytes(0x100) + le16_bytes(4) + le16_bytes(0x03F4) + "User";
}

// A synthetic TransformInfoHeader as a transform's \x06Primary holds it.
std::string transform_header(const std::string &id)
{
	std::string s = le32_bytes(0x58) + le32_bytes(1) + le32_bytes(static_cast<std::uint32_t>(2 * id.size()));
	for (char c : id)
		s += std::string(1, c) + '\0';
	return s + le32_bytes(0) + std::string(24, '\0');
}

const char drm_id[] = "{C73DFACD-061F-43B0-8B64-0C620D2A8B50}";
const char password_id[] = "{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}";

// A \x06DataSpaces storage whose one transform is stored under
// `transform_name` and names `id` in its \x06Primary.
void data_spaces(CfbWriter &w, const std::string &transform_name, const std::string &id)
{
	const std::uint32_t spaces = w.storage("\x06" "DataSpaces");
	w.stream("Version", le32_bytes(0x3C) + std::string(0x3C, '\0'), spaces);
	w.stream("DataSpaceMap", le32_bytes(8) + le32_bytes(1) + std::string(100, '\0'), spaces);
	const std::uint32_t info = w.storage("DataSpaceInfo", spaces);
	w.stream("DRMEncryptedDataSpace", le32_bytes(8) + le32_bytes(1) + std::string(60, '\0'), info);
	const std::uint32_t transforms = w.storage("TransformInfo", spaces);
	const std::uint32_t t = w.storage(transform_name, transforms);
	w.stream("\x06Primary", transform_header(id), t);
}

struct Case {
	const char *name;
	std::function<void(CfbWriter &)> fill;
	Verdict verdict;
	// The kind when encrypted, the reason when an error.
	const char *what;
};

struct Layout {
	int version;
	unsigned scatter;
};

class Kinds : public testing::TestWithParam<std::tuple<Case, Layout>> {};

// Each kind is told from its synthetic compound file, in either version,
// in order or scattered, at a few reads.
TEST_P(Kinds, ToldFromTheCompoundFile)
{
	const auto &[c, layout] = GetParam();
	CfbWriter w(layout.version);
	w.scatter = layout.scatter;
	c.fill(w);
	const std::string f = w.build();
	MemorySource src(f);
	const Classification got = classify(src);
	EXPECT_EQ(got.verdict, c.verdict) << got.reason;
	if (c.verdict == Verdict::encrypted)
		EXPECT_STREQ(got.kind, c.what);
	else
		EXPECT_EQ(got.kind, nullptr);
	EXPECT_EQ(got.reason, c.verdict == Verdict::error ? c.what : "");
	RecordProperty("reads", src.reads());
	EXPECT_GE(src.reads(), 1);
	EXPECT_LE(src.reads(), 10);
}

const Case cases[] = {
	{"OoxmlAgile",
	 [](CfbWriter &w) {
		 data_spaces(w, "StrongEncryptionTransform", password_id);
		 w.stream("EncryptionInfo", encryption_info(4, 4));
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 Verdict::encrypted, "ooxml-agile"},
	{"OoxmlStandard",
	 [](CfbWriter &w) {
		 w.stream("EncryptedPackage", encrypted_package());
		 w.stream("EncryptionInfo", encryption_info(3, 2));
	 },
	 Verdict::encrypted, "ooxml-standard"},
	{"OoxmlStandard42",
	 [](CfbWriter &w) {
		 w.stream("EncryptionInfo", encryption_info(4, 2));
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 Verdict::encrypted, "ooxml-standard"},
	{"OoxmlExtensible",
	 [](CfbWriter &w) {
		 w.stream("EncryptionInfo", encryption_info(4, 3));
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 Verdict::encrypted, "ooxml-extensible"},
	{"OoxmlUnknownVersion",
	 [](CfbWriter &w) {
		 w.stream("EncryptionInfo", encryption_info(9, 9));
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 Verdict::error, "unknown EncryptionInfo version 9.9"},
	{"OoxmlIrmByName",
	 [](CfbWriter &w) {
		 data_spaces(w, "DRMEncryptedTransform", drm_id);
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 Verdict::encrypted, "ooxml-irm"},
	{"OoxmlIrmById",
	 [](CfbWriter &w) {
		 data_spaces(w, "Transform1", "{c73dfacd-061f-43b0-8b64-0c620d2a8b50}");
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 Verdict::encrypted, "ooxml-irm"},
	{"PackageWithoutInfo",
	 [](CfbWriter &w) {
		 data_spaces(w, "StrongEncryptionTransform", password_id);
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 Verdict::error, "damaged encrypted package: EncryptedPackage without EncryptionInfo"},
	{"InfoWithoutPackage",
	 [](CfbWriter &w) {
		 w.stream("EncryptionInfo", encryption_info(4, 4));
		 w.stream("Workbook", workbook(filepass(1, 1, 1)));
	 },
	 Verdict::error, "damaged encrypted package: EncryptionInfo without EncryptedPackage"},
	{"XlsXor", [](CfbWriter &w) { w.stream("Workbook", workbook(filepass(0))); }, Verdict::encrypted,
	 "xls-xor"},
	{"XlsRc4", [](CfbWriter &w) { w.stream("Workbook", workbook(filepass(1, 1, 1))); }, Verdict::encrypted,
	 "xls-rc4"},
	{"XlsCryptoApi",
	 [](CfbWriter &w) {
		 w.stream("\x05SummaryInformation", std::string(200, '\0'));
		 w.stream("Workbook", workbook(filepass(1, 4, 2)));
	 },
	 Verdict::encrypted, "xls-cryptoapi"},
	{"XlsFilepassAfterWriteProtect",
	 [](CfbWriter &w) { w.stream("Workbook", workbook(record(0x0086, "") + filepass(1, 2, 2))); },
	 Verdict::encrypted, "xls-cryptoapi"},
	{"XlsBiff5Book", [](CfbWriter &w) { w.stream("Book", workbook(record(0x002F, le32_bytes(0x12345678)), 0x0500)); },
	 Verdict::encrypted, "xls-xor"},
	{"XlsSmallWorkbook",
	 [](CfbWriter &w) { w.stream("Workbook", bof() + filepass(1, 1, 1) + record(0x000A, "")); },
	 Verdict::encrypted, "xls-rc4"},
	{"XlsUnknownVersion", [](CfbWriter &w) { w.stream("Workbook", workbook(filepass(1, 9, 9))); },
	 Verdict::error, "unknown FILEPASS encryption version 9.9"},
	{"XlsUnknownType", [](CfbWriter &w) { w.stream("Workbook", workbook(filepass(2, 1, 1))); }, Verdict::error,
	 "unknown FILEPASS encryption type 2"},
	{"XlsPlain", [](CfbWriter &w) { w.stream("Workbook", workbook(record(0x0086, ""))); }, Verdict::regular, ""},
	{"XlsFilepassAfterGlobals",
	 [](CfbWriter &w) { w.stream("Workbook", workbook("") + bof() + filepass(1, 1, 1)); }, Verdict::regular, ""},
	{"DocXor",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x8300));
		 w.stream("1Table", table(1, 1));
	 },
	 Verdict::encrypted, "doc-xor"},
	{"DocRc4",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x0300));
		 w.stream("0Table", table(4, 2));
		 w.stream("1Table", table(1, 1));
	 },
	 Verdict::encrypted, "doc-rc4"},
	{"DocCryptoApi",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x0100));
		 w.stream("0Table", table(4, 2));
		 w.stream("1Table", table(1, 1));
	 },
	 Verdict::encrypted, "doc-cryptoapi"},
	{"DocPlain",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x0200));
		 w.stream("1Table", table(1, 1));
	 },
	 Verdict::regular, ""},
	{"DocMissingTable", [](CfbWriter &w) { w.stream("WordDocument", word_document(0x0300)); }, Verdict::error,
	 "damaged document: no 1Table stream"},
	{"DocUnknownVersion",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x0100));
		 w.stream("0Table", table(5, 5));
	 },
	 Verdict::error, "unknown document encryption version 5.5"},
	{"PptCryptoApi",
	 [](CfbWriter &w) {
		 w.stream("PowerPoint Document", std::string(9000, '\x33'));
		 w.stream("Current User", current_user(0xF3D1C4DF));
	 },
	 Verdict::encrypted, "ppt-cryptoapi"},
	{"PptPlain",
	 [](CfbWriter &w) {
		 w.stream("PowerPoint Document", std::string(9000, '\x33'));
		 w.stream("Current User", current_user(0xE391C05F));
	 },
	 Verdict::regular, ""},
	{"PlainCompoundFile",
	 [](CfbWriter &w) {
		 w.stream("Contents", std::string(5000, 'c'));
		 w.storage("ObjectPool");
	 },
	 Verdict::regular, ""},
	{"EncryptionStreamsBelowTheRoot",
	 [](CfbWriter &w) {
		 const std::uint32_t s = w.storage("Embedded");
		 w.stream("EncryptionInfo", encryption_info(4, 4), s);
		 w.stream("EncryptedPackage", encrypted_package(), s);
	 },
	 Verdict::regular, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Kinds,
			 testing::Combine(testing::ValuesIn(cases),
					  testing::Values(Layout{3, 0}, Layout{4, 0}, Layout{3, 11})),
			 [](const testing::TestParamInfo<std::tuple<Case, Layout>> &i) {
				 const Layout l = std::get<1>(i.param);
				 return std::string(std::get<0>(i.param).name) + "V" + std::to_string(l.version) +
					(l.scatter != 0 ? "Scattered" : "");
			 });

struct Other {
	const char *name;
	std::string bytes;
	Verdict verdict;
	const char *reason;
	int reads;
};

class OtherFiles : public testing::TestWithParam<Other> {};

// Files that are no compound file, ZIP package or PDF are unrecognized
// whatever bytes they hold, never regular; a ZIP signature with no package
// after it and a compound file cut short are errors.
TEST_P(OtherFiles, AreToldAtTheirReads)
{
	MemorySource src(GetParam().bytes);
	const Classification got = classify(src);
	EXPECT_EQ(got.verdict, GetParam().verdict);
	EXPECT_EQ(got.reason, GetParam().reason);
	EXPECT_EQ(src.reads(), GetParam().reads);
}

std::string utf16_text(const std::string &s)
{
	std::string t = "\xFF\xFE";
	for (char c : s)
		t += std::string(1, c) + '\0';
	return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherFiles,
    testing::Values(
	Other{"Empty", "", Verdict::unrecognized, "empty file", 0},
	Other{"Short", "ab", Verdict::unrecognized, unrecognized_format, 1},
	// Past the head, one read of the tail: a file that ends as a PDF is
	// read as one whatever its head holds.
	Other{"TextSpellingTheMarker", utf16_text(padded("This file is Encrypted", 9000)), Verdict::unrecognized,
	      unrecognized_format, 2},
	Other{"MarkerAfterSignatureLikeBytes", "\xD0\xCF\x11\xE0" + marker(), Verdict::unrecognized,
	      unrecognized_format, 1},
	Other{"Zeros", std::string(20000, '\0'), Verdict::unrecognized, unrecognized_format, 2},
	Other{"PdfMarkPastTheFirstKiB", std::string(1100, ' ') + "%PDF-1.7\n", Verdict::unrecognized,
	      unrecognized_format, 1},
	Other{"ZipSignatureThenZeros", padded(std::string("PK\x03\x04\x14\x00\x00\x00", 8), 20000, '\0'),
	      Verdict::error, "damaged ZIP package: no end of central directory record", 2},
	Other{"SignatureOnly", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", Verdict::error, "truncated compound file", 1},
	Other{"HeaderCutShort", compound_file(400), Verdict::error, "truncated compound file", 1}),
    [](const testing::TestParamInfo<Other> &i) { return std::string(i.param.name); });

struct Unlinked {
	const char *name;
	const char *file;
	std::function<void(std::string &, const CfbDirectory &)> change;
	const char *reason;
};

class UnlinkedEntries : public testing::TestWithParam<Unlinked> {};

// A real document whose directory has lost an entry from its tree, or
// reaches one of no valid type, is damaged, never regular: an encryption
// stream cut off the tree must not hide.
TEST_P(UnlinkedEntries, AreDamage)
{
	std::string f = read_all(fs::path(ENCCHECK_DOCS) / GetParam().file);
	const CfbDirectory dir(f);
	GetParam().change(f, dir);
	MemorySource src(f);
	const Classification got = classify(src);
	EXPECT_EQ(got.verdict, Verdict::error) << got.reason;
	const std::string want = std::string("damaged compound file: ") + GetParam().reason;
	EXPECT_EQ(got.reason.substr(0, want.size()), want);
}

// Sets the field that links `name` into the tree to "no entry".
auto unlink(const char *name)
{
	return [name](std::string &f, const CfbDirectory &d) {
		ASSERT_LT(d.find(name), d.count()) << name;
		const std::uint64_t at = d.link_to(d.find(name));
		ASSERT_NE(at, 0u) << name;
		write_le32(f, at, CfbWriter::no_stream);
	};
}

// Sets the type of the entry `name` to `type`.
auto retype(const char *name, char type)
{
	return [name, type](std::string &f, const CfbDirectory &d) {
		ASSERT_LT(d.find(name), d.count()) << name;
		f[d.entry(d.find(name)) + 66] = type;
	};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlinkedEntries,
    testing::Values(
	Unlinked{"AgileRootLosesItsChild", "agile-oct.xlsx",
		 [](std::string &f, const CfbDirectory &d) { write_le32(f, d.entry(0) + 76, CfbWriter::no_stream); },
		 "directory entry 1 outside the tree"},
	Unlinked{"AgileInfoUnlinked", "agile-oct.xlsx", unlink("EncryptionInfo"), "directory entry"},
	Unlinked{"AgilePackageUnlinked", "agile-oct.xlsx", unlink("EncryptedPackage"), "directory entry"},
	Unlinked{"StandardInfoUnlinked", "standard-lo.docx", unlink("EncryptionInfo"), "directory entry"},
	Unlinked{"XlsWorkbookUnlinked", "rc4-lo.xls", unlink("Workbook"), "directory entry"},
	Unlinked{"PptCurrentUserUnlinked", "plain.ppt", unlink("Current User"), "directory entry"},
	Unlinked{"DocTableUnlinked", "rc4-lo.doc", unlink("1Table"), "directory entry"},
	Unlinked{"InfoOfType3", "agile-oct.xlsx", retype("EncryptionInfo", 3), "directory entry"},
	Unlinked{"InfoOfType4", "agile-oct.xlsx", retype("EncryptionInfo", 4), "directory entry"},
	Unlinked{"InfoOfTypeFF", "agile-oct.xlsx", retype("EncryptionInfo", '\xFF'), "directory entry"},
	Unlinked{"WorkbookFree", "rc4-lo.xls", retype("Workbook", 0), "directory entry"}),
    [](const testing::TestParamInfo<Unlinked> &i) { return std::string(i.param.name); });

struct Lenient {
	const char *name;
	const char *file;
	std::function<void(std::string &, const CfbDirectory &)> change;
	const char *kind;
	Classification::Password password;
};

class LenientReads : public testing::TestWithParam<Lenient> {};

// Real documents read as olefile and msoffcrypto-tool read them: a free
// entry that the tree reaches is no entry, and a stream that says it runs
// past the end of the file is read as far as its chain goes; the kind and
// the password answer are those of the file unchanged.
TEST_P(LenientReads, GiveTheVerdictOfTheFile)
{
	std::string f = read_all(fs::path(ENCCHECK_DOCS) / GetParam().file);
	const CfbDirectory dir(f);
	GetParam().change(f, dir);
	MemorySource src(f);
	const Classification got = classify(src, GetParam().file);
	ASSERT_EQ(got.verdict, Verdict::encrypted) << got.reason;
	EXPECT_STREQ(got.kind, GetParam().kind);
	EXPECT_EQ(got.password, GetParam().password);
}

// Adds to the tree a free entry: the last free entry of the directory,
// linked where the entry `name` had no right sibling.
auto link_free_entry(const char *name)
{
	return [name](std::string &f, const CfbDirectory &d) {
		const std::uint32_t id = d.find(name);
		ASSERT_LT(id, d.count()) << name;
		std::uint32_t free = d.count() - 1;
		while (free > 0 && f[d.entry(free) + 66] != 0)
			--free;
		ASSERT_GT(free, 0u) << "no free entry";
		std::uint64_t at = d.entry(id) + 72;
		// Down the right siblings to one that has none.
		for (int k = 0; k < 64 && read_le32(f, at) != CfbWriter::no_stream; ++k)
			at = d.entry(read_le32(f, at)) + 72;
		ASSERT_EQ(read_le32(f, at), CfbWriter::no_stream);
		write_le32(f, at, free);
		// Its links as a writer that freed it may leave them: zeros.
		write_le32(f, d.entry(free) + 68, 0);
		write_le32(f, d.entry(free) + 72, 0);
		write_le32(f, d.entry(free) + 76, 0);
	};
}

// Makes the stream `name`, of regular sectors, say it is 2 GiB long.
auto oversize(const char *name)
{
	return [name](std::string &f, const CfbDirectory &d) {
		ASSERT_LT(d.find(name), d.count()) << name;
		write_le32(f, d.entry(d.find(name)) + 120, 0x7FFFF000);
	};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LenientReads,
    testing::Values(
	Lenient{"XlsFreeEntryInTheTree", "rc4-lo.xls", link_free_entry("Workbook"), "xls-rc4",
		Classification::Password::required},
	Lenient{"XlsDefaultFreeEntryInTheTree", "vs-rc4-lo.xls", link_free_entry("Workbook"), "xls-rc4",
		Classification::Password::default_password},
	Lenient{"StandardFreeEntryInTheTree", "standard-lo.xlsx", link_free_entry("EncryptionInfo"), "ooxml-standard",
		Classification::Password::required},
	Lenient{"DocFreeEntryInTheTree", "rc4-lo.doc", link_free_entry("1Table"), "doc-rc4",
		Classification::Password::required},
	Lenient{"AgilePackagePastTheEnd", "vs-agile-oct.xlsx", oversize("EncryptedPackage"), "ooxml-agile",
		Classification::Password::default_password},
	Lenient{"WrappedPackagePastTheEnd", "vs-wrapped-oct.xls", oversize("EncryptedPackage"), "ooxml-agile",
		Classification::Password::default_password},
	Lenient{"StandardPackagePastTheEnd", "standard-lo.docx", oversize("EncryptedPackage"), "ooxml-standard",
		Classification::Password::required}),
    [](const testing::TestParamInfo<Lenient> &i) { return std::string(i.param.name); });

// A source over the first bytes of a file that says the file is larger, as
// a file cut between its size and its first read looks.
class ShrunkSource final : public ByteSource {
public:
	ShrunkSource(std::string bytes, std::uint64_t size) : bytes_(std::move(bytes)), size_(size) {}
	std::uint64_t size() const override { return size_; }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		return MemorySource(bytes_).read(offset, buf, n);
	}

private:
	std::string bytes_;
	std::uint64_t size_;
};

// An encrypted document cut after its size was taken is an error, never
// regular, however little of it is left.
TEST(Classify, FileThatShrankIsAnError)
{
	for (const char *name : {"agile-oct.xlsx", "encrypted-lo.odt", "rc4-lo.xls"})
		for (const std::size_t left : {std::size_t{0}, std::size_t{100}, std::size_t{2000}}) {
			SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(left));
			const std::string f = read_all(fs::path(ENCCHECK_DOCS) / name);
			ShrunkSource src(f.substr(0, left), f.size());
			const Classification got = classify(src);
			EXPECT_EQ(got.verdict, Verdict::error);
			EXPECT_EQ(got.reason, "file shrank while being checked");
		}
}

// A compound file cut before its directory is a truncated one.
TEST(Classify, CompoundFileCutShort)
{
	CfbWriter w(4);
	w.stream("Workbook", workbook(filepass(1, 1, 1)));
	const std::string f = w.build().substr(0, 4096 + 100);
	MemorySource src(f);
	EXPECT_EQ(classify(src).reason, "truncated compound file");
}

// --- whether an encrypted file opens without a password

using Password = Classification::Password;

struct PasswordCase {
	const char *name;
	std::function<void(CfbWriter &)> fill;
	// The path that classify is told, for its extension.
	const char *path;
	const char *kind;
	Password password;
	// When Password::default_password.
	const char *default_password = nullptr;
};

class Passwords : public testing::TestWithParam<std::tuple<PasswordCase, Layout>> {};

// Each encrypted kind says whether it needs a password, by the verifier that
// the synthetic file stores, in either version, in order or scattered, at a
// few reads: the built-in password of its application opens it, another
// does not, and what the data cannot settle is unknown.
TEST_P(Passwords, AnsweredByTheVerifier)
{
	const auto &[c, layout] = GetParam();
	CfbWriter w(layout.version);
	w.scatter = layout.scatter;
	c.fill(w);
	const std::string f = w.build();
	MemorySource src(f);
	const Classification got = classify(src, c.path);
	ASSERT_EQ(got.verdict, Verdict::encrypted) << got.reason;
	EXPECT_STREQ(got.kind, c.kind);
	EXPECT_EQ(got.password, c.password);
	if (c.default_password != nullptr)
		EXPECT_STREQ(got.default_password, c.default_password);
	else
		EXPECT_EQ(got.default_password, nullptr);
	RecordProperty("reads", src.reads());
	EXPECT_LE(src.reads(), 10);
}

const std::u16string_view vs = excel_default_password.utf16;
const std::u16string_view pp = powerpoint_default_password.utf16;
const char vs_text[] = "VelvetSweatshop";
const char pp_text[] = "/01Hannes Ruescher/01";

// A filler record that puts the FILEPASS record's header just before byte
// 4096 of the workbook stream, so that its payload runs past the bytes that
// the kind is told from.
std::string filler_before_filepass()
{
	// BOF is 20 bytes; the filler's 4 + 4060 end at 4084.
	return biff_record(0x00E1, std::string(4060, '\0'));
}

// Records that put the FILEPASS record's header at the end of the first
// xls_first_scan_bytes of the workbook stream (BOF's 20 bytes, then 4 + 996),
// or the whole record past them, behind 30 short records.
std::string filler_to_the_first_read_end()
{
	return biff_record(0x00E1, std::string(996, '\0'));
}

std::string records_past_the_first_read()
{
	std::string r;
	for (int k = 0; k < 30; ++k)
		r += biff_record(0x00E1, std::string(36, '\0'));
	return r;
}

std::function<void(CfbWriter &)> book_of(const std::string &filepass, const std::string &before = "")
{
	return [=](CfbWriter &w) { w.stream("Workbook", workbook_with_filepass(filepass, before)); };
}

std::function<void(CfbWriter &)> presentation_of(const std::string &container, PptShape shape = {})
{
	return [=](CfbWriter &w) {
		const PptStreams p = ppt_streams(container, shape);
		w.stream("Current User", p.user);
		w.stream("PowerPoint Document", p.doc);
	};
}

std::string ppt_session(std::u16string_view password, std::uint32_t bits = 128)
{
	return crypt_session(cryptoapi_header(password, bits, counting(16, 1), counting(16, 2)));
}

// A presentation whose CurrentUserAtom points at `edit` rather than at its
// UserEditAtom.
std::function<void(CfbWriter &)> presentation_pointing_at(std::uint32_t edit)
{
	return [=](CfbWriter &w) {
		PptStreams p = ppt_streams(ppt_session(pp));
		p.user.replace(16, 4, le32_bytes(edit));
		w.stream("Current User", p.user);
		w.stream("PowerPoint Document", p.doc);
	};
}

// A presentation as presentation_of writes it, its CurrentUserAtom's
// header token `token`, as writers that encrypt and leave it plain write it.
constexpr std::uint32_t plain_token = 0xE391C05F;
std::function<void(CfbWriter &)> presentation_with_token(const std::string &container, std::uint32_t token,
							 PptShape shape = {})
{
	return [=](CfbWriter &w) {
		PptStreams p = ppt_streams(container, shape);
		p.user.replace(12, 4, le32_bytes(token));
		w.stream("Current User", p.user);
		w.stream("PowerPoint Document", p.doc);
	};
}

const std::string workbook_parts = zip_head({"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"});
const std::string document_parts = zip_head({"[Content_Types].xml", "_rels/.rels", "word/document.xml"});
const std::string no_zip(5000, '\x42');

// A standard package encrypted with `password` whose plain start is `plain`.
std::function<void(CfbWriter &)> standard_of(std::u16string_view password, const std::string &plain)
{
	const std::string salt = counting(16, 0x21), verifier = counting(16, 0x61);
	const std::string info = standard_info(password, 128, salt, verifier);
	const std::string package = standard_package(standard_key(password, salt, 128), plain);
	return [=](CfbWriter &w) {
		w.stream("EncryptionInfo", info);
		w.stream("EncryptedPackage", package);
	};
}

std::function<void(CfbWriter &)> agile_of(std::u16string_view password, const std::string &plain,
					  const AgileParams &p = {})
{
	const std::string info = agile_info(password, p);
	const std::string package = agile_package(p, plain);
	return [=](CfbWriter &w) {
		w.stream("EncryptionInfo", info);
		w.stream("EncryptedPackage", package);
	};
}

AgileParams over_the_cap()
{
	AgileParams p;
	p.spin_text = std::to_string(agile_max_spin_count + 1ull);
	return p;
}

const PasswordCase password_cases[] = {
	{"XlsXorDefault", book_of(xor_filepass(vs)), "a.xls", "xls-xor", Password::default_password, vs_text},
	{"XlsXorOther", book_of(xor_filepass(u"enccheck")), "a.xls", "xls-xor", Password::required},
	{"XlsBiff5XorDefault",
	 [](CfbWriter &w) { w.stream("Book", workbook(record(0x002F, xor_filepass(vs, true)), 0x0500)); }, "a.xls",
	 "xls-xor", Password::default_password, vs_text},
	{"XlsRc4Default", book_of(rc4_filepass(vs)), "a.xls", "xls-rc4", Password::default_password, vs_text},
	{"XlsRc4Other", book_of(rc4_filepass(u"enccheck")), "a.xls", "xls-rc4", Password::required},
	{"XlsCryptoApiDefault", book_of(cryptoapi_filepass(vs)), "a.xls", "xls-cryptoapi",
	 Password::default_password, vs_text},
	{"XlsCryptoApi40Default", book_of(cryptoapi_filepass(vs, 40)), "a.xls", "xls-cryptoapi",
	 Password::default_password, vs_text},
	{"XlsCryptoApiOther", book_of(cryptoapi_filepass(u"enccheck")), "a.xls", "xls-cryptoapi",
	 Password::required},
	// PowerPoint's password is not Excel's.
	{"XlsCryptoApiPowerPoints", book_of(cryptoapi_filepass(pp)), "a.xls", "xls-cryptoapi", Password::required},
	{"XlsFilepassAtTheFirstReadsEnd", book_of(rc4_filepass(vs), filler_to_the_first_read_end()), "a.xls",
	 "xls-rc4", Password::default_password, vs_text},
	{"XlsFilepassPastTheFirstRead", book_of(rc4_filepass(vs), records_past_the_first_read()), "a.xls",
	 "xls-rc4", Password::default_password, vs_text},
	{"XlsFilepassPastTheFirstBytes", book_of(cryptoapi_filepass(vs), filler_before_filepass()), "a.xls",
	 "xls-cryptoapi", Password::default_password, vs_text},
	{"XlsFilepassCutShort", book_of(cryptoapi_filepass(vs).substr(0, 40)), "a.xls", "xls-cryptoapi",
	 Password::unknown},
	{"PptDefault", presentation_of(ppt_session(pp)), "a.ppt", "ppt-cryptoapi", Password::default_password,
	 pp_text},
	{"Ppt40Default", presentation_of(ppt_session(pp, 40)), "a.ppt", "ppt-cryptoapi",
	 Password::default_password, pp_text},
	{"PptOther", presentation_of(ppt_session(u"enccheck")), "a.ppt", "ppt-cryptoapi", Password::required},
	{"PptExcels", presentation_of(ppt_session(vs)), "a.ppt", "ppt-cryptoapi", Password::required},
	{"PptInTheMiniStream", presentation_of(ppt_session(pp), {.min_size = 0}), "a.ppt", "ppt-cryptoapi",
	 Password::default_password, pp_text},
	{"PptSessionInAnOlderEdit", presentation_of(ppt_session(pp), {.older_edit = true}), "a.ppt",
	 "ppt-cryptoapi", Password::default_password, pp_text},
	{"PptEditWithoutSession", presentation_of(ppt_session(pp), {.session_ref = false}), "a.ppt",
	 "ppt-cryptoapi", Password::unknown},
	{"PptEditPastTheStream", presentation_pointing_at(0x7FFFFFF0), "a.ppt", "ppt-cryptoapi",
	 Password::unknown},
	{"PptEditAtNoEdit", presentation_pointing_at(0), "a.ppt", "ppt-cryptoapi", Password::unknown},
	{"PptSessionNoCryptSession", presentation_of(padded(le16_bytes(0xF) + le16_bytes(0x03E8) + le32_bytes(40), 48)),
	 "a.ppt", "ppt-cryptoapi", Password::unknown},
	// The token left plain: the UserEditAtom and the persist directory say.
	{"PptPlainTokenDefault", presentation_with_token(ppt_session(pp), plain_token), "a.ppt", "ppt-cryptoapi",
	 Password::default_password, pp_text},
	{"PptPlainTokenOther", presentation_with_token(ppt_session(u"enccheck"), plain_token), "a.ppt",
	 "ppt-cryptoapi", Password::required},
	{"PptPlainTokenSessionInAnOlderEdit",
	 presentation_with_token(ppt_session(pp), plain_token, {.older_edit = true}), "a.ppt", "ppt-cryptoapi",
	 Password::default_password, pp_text},
	{"PptPlainTokenInTheMiniStream", presentation_with_token(ppt_session(pp), plain_token, {.min_size = 0}),
	 "a.ppt", "ppt-cryptoapi", Password::default_password, pp_text},
	{"StandardWorkbookDefault", standard_of(vs, workbook_parts), "a.bin", "ooxml-standard",
	 Password::default_password, vs_text},
	{"StandardDocumentNamedAsWorkbook", standard_of(vs, document_parts), "a.xlsx", "ooxml-standard",
	 Password::required},
	{"StandardWorkbookOther", standard_of(u"enccheck", workbook_parts), "a.xlsx", "ooxml-standard",
	 Password::required},
	{"StandardNoZipNamedXls", standard_of(vs, no_zip), "dir.docx/a.XLS", "ooxml-standard",
	 Password::default_password, vs_text},
	{"StandardNoZipNamedDoc", standard_of(vs, no_zip), "dir.xls/a.doc", "ooxml-standard", Password::required},
	{"AgileWorkbookDefault", agile_of(vs, workbook_parts), "a.docx", "ooxml-agile", Password::default_password,
	 vs_text},
	{"AgileDocumentDefault", agile_of(vs, document_parts), "a.docx", "ooxml-agile", Password::required},
	{"AgileWorkbookOther", agile_of(u"enccheck", workbook_parts), "a.xlsx", "ooxml-agile", Password::required},
	{"AgileNoZipNamedXlsb", agile_of(vs, no_zip), "a.xlsb", "ooxml-agile", Password::default_password, vs_text},
	{"AgileOverTheSpinCap", agile_of(vs, workbook_parts, over_the_cap()), "a.xlsx", "ooxml-agile",
	 Password::unknown},
	{"OoxmlExtensible",
	 [](CfbWriter &w) {
		 w.stream("EncryptionInfo", encryption_info(4, 3));
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 "a.xlsx", "ooxml-extensible", Password::unknown},
	{"OoxmlIrm",
	 [](CfbWriter &w) {
		 data_spaces(w, "DRMEncryptedTransform", drm_id);
		 w.stream("EncryptedPackage", encrypted_package());
	 },
	 "a.xlsx", "ooxml-irm", Password::key},
	{"DocXor",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x8300));
		 w.stream("1Table", table(1, 1));
	 },
	 "a.doc", "doc-xor", Password::required},
	{"DocRc4",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x0300));
		 w.stream("1Table", rc4_header(vs, counting(16, 3), counting(16, 4)));
	 },
	 "a.doc", "doc-rc4", Password::required},
	{"DocCryptoApi",
	 [](CfbWriter &w) {
		 w.stream("WordDocument", word_document(0x0100));
		 w.stream("0Table", cryptoapi_header(vs, 128, counting(16, 5), counting(16, 6)));
	 },
	 "a.xls", "doc-cryptoapi", Password::required},
};

INSTANTIATE_TEST_SUITE_P(Cases, Passwords,
			 testing::Combine(testing::ValuesIn(password_cases),
					  testing::Values(Layout{3, 0}, Layout{4, 0}, Layout{3, 11})),
			 [](const testing::TestParamInfo<std::tuple<PasswordCase, Layout>> &i) {
				 const Layout l = std::get<1>(i.param);
				 return std::string(std::get<0>(i.param).name) + "V" + std::to_string(l.version) +
					(l.scatter != 0 ? "Scattered" : "");
			 });

// A presentation whose token is plain and whose edit names no encryption
// session, or one that is no CryptSession10Container, is regular; one whose
// stream is damaged where the edit lies is an error, not regular.
TEST(Classify, PlainTokenPresentationsByTheirEdit)
{
	const std::string not_a_session = padded(le16_bytes(0xF) + le16_bytes(0x03E8) + le32_bytes(40), 48);
	struct PlainCase {
		const char *name;
		std::function<void(CfbWriter &)> fill;
		Verdict verdict;
		const char *reason;
	};
	const PlainCase plain_cases[] = {
		{"EditWithoutSession", presentation_with_token(ppt_session(pp), plain_token, {.session_ref = false}),
		 Verdict::regular, ""},
		{"SessionNoCryptSession", presentation_with_token(not_a_session, plain_token), Verdict::regular, ""},
		{"EditPastTheStream",
		 [](CfbWriter &w) {
			 PptStreams p = ppt_streams(ppt_session(pp));
			 p.user.replace(12, 8, le32_bytes(plain_token) + le32_bytes(0x7FFFFFF0));
			 w.stream("Current User", p.user);
			 w.stream("PowerPoint Document", p.doc);
		 },
		 Verdict::regular, ""},
	};
	for (const PlainCase &c : plain_cases) {
		CfbWriter w(3);
		c.fill(w);
		const std::string f = w.build();
		MemorySource src(f);
		const Classification got = classify(src, "a.ppt");
		EXPECT_EQ(got.verdict, c.verdict) << c.name << ": " << got.reason;
		EXPECT_EQ(got.reason, c.reason) << c.name;
	}

	// The PowerPoint Document stream's chain leaving the file at its start.
	CfbWriter w(3);
	presentation_with_token(ppt_session(pp), plain_token)(w);
	CfbLayout layout;
	std::string f = w.build(&layout);
	write_le32(f, layout.dir_entry(2) + 116, 0x00100000);
	MemorySource src(f);
	const Classification got = classify(src, "a.ppt");
	EXPECT_EQ(got.verdict, Verdict::error);
	EXPECT_EQ(got.reason, "damaged compound file: FAT chain leaves the file");
}

// A presentation whose token is plain but whose edit names its session is
// tried against the bank as any other: the bank's line that opens it.
TEST(Classify, PlainTokenPresentationTriesTheBank)
{
	CfbWriter w(3);
	presentation_with_token(ppt_session(u"enccheck"), plain_token)(w);
	const std::string f = w.build();
	MemorySource src(f);
	const PasswordBank bank = bank_of("elsewhere\nenccheck\n");
	const VerdictContext context{"a.ppt", &bank};
	const Classification got = classify(src, context);
	ASSERT_EQ(got.verdict, Verdict::encrypted) << got.reason;
	EXPECT_STREQ(got.kind, "ppt-cryptoapi");
	EXPECT_EQ(got.password, Password::known);
	EXPECT_EQ(got.password_line, 2u);
}

// A file cut short, its big streams last as a copy that stopped takes
// them: what the file holds of the stream that tells the verdict tells it,
// and where that runs out before it could, the file is an error.
TEST(Classify, CutCompoundFiles)
{
	struct CutCase {
		const char *name;
		// Fills the file; returns the ID of the stream to cut.
		std::function<std::uint32_t(CfbWriter &)> fill;
		// How far into that stream the file still goes.
		std::uint64_t keep;
		Verdict verdict;
		const char *what;
		// Whether the stream lies in the mini stream.
		bool mini = false;
	};
	const std::string filler = record(0x00E1, std::string(600, '\0'));
	const CutCase cut_cases[] = {
		{"WorkbookBeforeFilepass",
		 [&](CfbWriter &w) { return w.stream("Workbook", workbook(filler + record(0x002F, rc4_filepass(vs)))); },
		 100, Verdict::error, "truncated compound file"},
		{"WorkbookAfterFilepass",
		 [&](CfbWriter &w) { return w.stream("Workbook", workbook(record(0x002F, rc4_filepass(vs)) + filler)); },
		 512, Verdict::encrypted, "xls-rc4"},
		{"PlainWorkbookBeforeItsEnd",
		 [&](CfbWriter &w) { return w.stream("Workbook", workbook(filler)); }, 300, Verdict::error,
		 "truncated compound file"},
		{"WordDocumentInItsFib",
		 [](CfbWriter &w) {
			 const std::uint32_t id = w.stream("WordDocument", word_document(0x0100));
			 w.stream("0Table", table(1, 1));
			 return id;
		 },
		 8, Verdict::error, "truncated compound file"},
		{"WordTableInItsHeader",
		 [](CfbWriter &w) {
			 w.stream("WordDocument", word_document(0x0100));
			 return w.stream("0Table", table(1, 1));
		 },
		 2, Verdict::error, "truncated compound file"},
		{"PowerPointEdit",
		 [](CfbWriter &w) {
			 presentation_with_token(ppt_session(pp), plain_token, {.min_size = 8192})(w);
			 return 2u;
		 },
		 64, Verdict::error, "truncated compound file"},
		{"EncryptedPackage",
		 [](CfbWriter &w) {
			 standard_of(vs, padded(workbook_parts, 6000, '\0'))(w);
			 return 2u;
		 },
		 0, Verdict::encrypted, "ooxml-standard"},
		{"EncryptionInfoInItsVersion",
		 [](CfbWriter &w) {
			 standard_of(vs, padded(workbook_parts, 6000, '\0'))(w);
			 return 1u;
		 },
		 2, Verdict::error, "truncated compound file", true},
		{"TransformPrimary",
		 [](CfbWriter &w) {
			 data_spaces(w, "Transform", drm_id);
			 w.stream("EncryptedPackage", encrypted_package());
			 return 8u;
		 },
		 20, Verdict::error, "truncated compound file", true},
	};
	for (const CutCase &c : cut_cases) {
		CfbWriter w(3);
		w.streams_last = true;
		const std::uint32_t id = c.fill(w);
		CfbLayout layout;
		std::string f = w.build(&layout);
		const std::vector<std::uint32_t> &chain = layout.chains[id];
		const std::uint64_t unit = c.mini ? 64 : 512;
		ASSERT_GT(chain.size(), c.keep / unit) << c.name;
		std::uint64_t at = std::uint64_t{chain[c.keep / unit]} * unit + c.keep % unit;
		if (c.mini)
			at = layout.offset(layout.mini_stream[at / 512]) + at % 512;
		else
			at += 512;
		f.resize(at);
		MemorySource src(f);
		const Classification got = classify(src, "a.xlsx");
		EXPECT_EQ(got.verdict, c.verdict) << c.name << ": " << got.reason;
		if (c.verdict == Verdict::encrypted)
			EXPECT_STREQ(got.kind, c.what) << c.name;
		else
			EXPECT_EQ(got.reason, c.what) << c.name;
	}
}

// Real documents cut short at every 64 bytes, as a copy that stopped
// leaves them: each cut gives the whole file's verdict and kind, or an
// error, never another verdict; an encrypted one is never regular.
TEST(Classify, RealDocumentsCutShort)
{
	for (const char *name : {"rc4-lo.xls", "vs-rc4-lo.xls", "protected-lo.xls", "plain.xls", "rc4-lo.doc",
				 "plain.doc", "marker-text.doc", "plain.ppt", "password-lo.ppt", "wrapped-oct.doc"}) {
		const std::string whole = read_all(fs::path(ENCCHECK_DOCS) / name);
		MemorySource all(whole);
		const Classification w = classify(all, name);
		int kept = 0;
		for (std::size_t n = 512; n < whole.size(); n += 64) {
			const std::string cut = whole.substr(0, n);
			MemorySource src(cut);
			const Classification got = classify(src, name);
			if (got.verdict == Verdict::error)
				continue;
			++kept;
			EXPECT_EQ(got.verdict, w.verdict) << name << " cut at " << n;
			EXPECT_EQ(got.kind == nullptr, w.kind == nullptr) << name << " cut at " << n;
			if (got.kind != nullptr && w.kind != nullptr) {
				EXPECT_STREQ(got.kind, w.kind) << name << " cut at " << n;
			}
		}
		RecordProperty(std::string(name) + " cuts that keep the verdict", kept);
	}
}

// The regular and error verdicts carry no password answer.
TEST(Classify, OnlyEncryptedVerdictsAnswer)
{
	CfbWriter w(3);
	w.stream("Workbook", workbook(record(0x0086, "")));
	const std::string f = w.build();
	MemorySource src(f);
	const Classification got = classify(src, "a.xls");
	EXPECT_EQ(got.verdict, Verdict::regular);
	EXPECT_EQ(got.password, Password::unknown);
	EXPECT_EQ(got.default_password, nullptr);
}

} // namespace

// A source that notes how many times each byte was read.
class TallySource final : public ByteSource {
public:
	explicit TallySource(std::string_view bytes) : inner_(bytes), times_(bytes.size(), 0) {}
	std::uint64_t size() const override { return inner_.size(); }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		const long long got = inner_.read(offset, buf, n);
		for (long long k = 0; k < got; ++k)
			++times_[static_cast<std::size_t>(offset) + static_cast<std::size_t>(k)];
		return got;
	}
	int most() const { return times_.empty() ? 0 : *std::max_element(times_.begin(), times_.end()); }

private:
	MemorySource inner_;
	std::vector<int> times_;
};

// The real packages, plain and encrypted, smaller than the tail that the
// ZIP reader reads for its end records: no byte of them is read twice.
TEST(Classify, SmallPackagesAreReadOnce)
{
	for (const char *name : {"plain.odt", "plain.ods", "plain.odp", "encrypted-lo.odt", "encrypted-lo.ods",
				 "plain.docx", "plain.xlsx", "plain.pptx", "zipcrypto-zip.docx"}) {
		const std::string f = read_all(fs::path(ENCCHECK_DOCS) / name);
		TallySource src(f);
		const Classification got = classify(src, name);
		EXPECT_NE(got.verdict, Verdict::error) << name << ": " << got.reason;
		EXPECT_EQ(src.most(), 1) << name;
	}
}
