// The password bank's checks: the derivation and ciphers it adds to
// crypto.h, the order of its tries, and each kind's check against fixtures
// that zip, 7-Zip, qpdf and an independent OpenDocument writer locked
// (tests/data/bank/README.md), with a bank that holds their passwords and
// without.
#include "crypto/bank_checks.h"
#include "crypto/binary_verifier.h"
#include "crypto/crypto.h"
#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/zip/odf_encryption.h"
#include "formats/pdf/security.h"
#include "formats/zip/reader.h"
#include "formats/zip/encrypted_entry.h"
#include "bank_fixtures.h"
#include "pdf_fixtures.h"
#include "verifier_writer.h"

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>

namespace {

using crypto::Bytes;

Bytes bytes_of(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// A bank that holds none of them.
const PasswordBank &other_bank()
{
	static const PasswordBank bank = bank_of("autumn\nwinter\n\nspring-2025\n");
	return bank;
}

// --- crypto.h's derivation, keyed hash and cipher, by published vectors

TEST(BankCrypto, Pbkdf2HmacAndBlowfish)
{
	std::array<unsigned char, 20> key{};
	ASSERT_TRUE(crypto::pbkdf2(crypto::Hash::sha1, bytes_of("password"), bytes_of("salt"), 4096, key));
	EXPECT_EQ(hex(key), "4b007901b765489abead49d926f721d065a429c1"); // RFC 6070
	EXPECT_FALSE(crypto::pbkdf2(crypto::Hash::sha1, bytes_of("p"), bytes_of("s"), 0, key));

	const auto mac = crypto::hmac(crypto::Hash::sha1, bytes_of("key"),
				      bytes_of("The quick brown fox jumps over the lazy dog"));
	ASSERT_TRUE(mac);
	EXPECT_EQ(hex(mac->view()), "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");

	// Eric Young's Blowfish CFB-64 vector.
	const std::string bf_key = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xF0\xE1\xD2\xC3\xB4\xA5\x96\x87";
	const std::string iv = "\xFE\xDC\xBA\x98\x76\x54\x32\x10";
	const std::string plain("7654321 Now is the time for \0", 29);
	std::vector<unsigned char> sealed(plain.size()), back(plain.size());
	ASSERT_TRUE(crypto::blowfish_cfb_encrypt(bytes_of(bf_key), bytes_of(iv), bytes_of(plain), sealed));
	EXPECT_EQ(hex(sealed), "e73214a2822139caf26ecf6d2eb9e76e3da3de04d1517200519d57a6c3");
	ASSERT_TRUE(crypto::blowfish_cfb_decrypt(bytes_of(bf_key), bytes_of(iv), sealed, back));
	EXPECT_EQ(std::string(back.begin(), back.end()), plain);
	EXPECT_FALSE(crypto::blowfish_cfb_decrypt(bytes_of(bf_key), bytes_of("short"), sealed, back));
}

// --- the order of tries

TEST(BankTries, FirstYesUnknownAndTheBound)
{
	const PasswordBank bank = bank_of("a\nb\nc\nd\n");
	auto says = [](std::string yes, std::string unknown) {
		return [=](const BankPassword &p) {
			return p.utf8 == yes ? Opens::yes : p.utf8 == unknown ? Opens::unknown : Opens::no;
		};
	};
	struct Case {
		std::string yes, unknown;
		std::size_t max_tries;
		Opens opens;
		std::size_t line, tries;
	};
	const Case cases[] = {
	    {"c", "", 10, Opens::yes, 3, 3},
	    {"c", "a", 10, Opens::yes, 3, 3},
	    {"", "", 10, Opens::no, 0, 4},
	    {"", "b", 10, Opens::unknown, 0, 4},
	    {"d", "", 2, Opens::unknown, 0, 2},
	    {"b", "", 2, Opens::yes, 2, 2},
	};
	for (const Case &c : cases) {
		const BankAnswer a = try_bank(bank, says(c.yes, c.unknown), c.max_tries);
		EXPECT_EQ(a.opens, c.opens) << c.yes << c.unknown << c.max_tries;
		EXPECT_EQ(a.line, c.line);
		EXPECT_EQ(a.tries, c.tries);
	}
	EXPECT_EQ(try_bank(PasswordBank{}, says("a", "")).opens, Opens::no);
}

// The count of tries left that a status line reads: each try counted down
// as it is made, from the tries the file plans (the bank, or the bound),
// and nothing left once the file's answer is given, however it ends.
TEST(BankTries, TriesLeftCountDownAndEndAtZero)
{
	std::atomic<long long> left{0};
	PasswordBank bank = bank_of("a\nb\nc\nd\n");
	bank.tries_left = &left;
	struct Case {
		std::string yes;
		std::size_t max_tries;
		std::vector<long long> seen; // before each try's check
	};
	const Case cases[] = {
	    {"c", 10, {3, 2, 1}},
	    {"", 10, {3, 2, 1, 0}},
	    {"", 2, {1, 0}},
	};
	for (const Case &c : cases) {
		std::vector<long long> seen;
		try_bank(bank, [&](const BankPassword &p) {
			seen.push_back(left.load());
			return p.utf8 == c.yes ? Opens::yes : Opens::no;
		}, c.max_tries);
		EXPECT_EQ(seen, c.seen) << c.yes << c.max_tries;
		EXPECT_EQ(left.load(), 0) << c.yes << c.max_tries;
	}
}

// --- ZIP

// The smallest encrypted entry of the ZIP file `f`, as a check takes it,
// with its stored bytes.
struct ZipEntry {
	ZipEncryptedEntry found;
	ZipCentralEntry central;
	std::uint16_t mod_time = 0;
	int aes_strength = 0;
	std::string data;
};

ZipEntry smallest_encrypted(const std::string &f)
{
	MemorySource src(f);
	ZipReader zip(src, reinterpret_cast<const unsigned char *>(f.data()), f.size());
	ZipEntry e;
	bool found = false;
	Status failure;
	EXPECT_TRUE(smallest_encrypted_entry(zip, src, &e.found, &found, &failure))
	    << zip.failure().reason() << failure.reason();
	EXPECT_TRUE(found);
	e.central = e.found.entry;
	e.mod_time = e.found.mod_time;
	e.aes_strength = e.found.aes_strength;
	e.data = f.substr(e.found.data_offset, e.central.compressed_size);
	return e;
}

ZipTraditionalEntry traditional(const ZipEntry &e)
{
	ZipTraditionalEntry t;
	t.data = bytes_of(e.data);
	t.flags = e.central.flags;
	t.method = e.central.method;
	t.crc32 = e.central.crc;
	t.size = e.central.size;
	t.mod_time = e.mod_time;
	return t;
}

TEST(BankZip, TraditionalFixtures)
{
	struct Case {
		const char *file;
		std::size_t line; // in bank.txt, 0 for none
		bool descriptor;
	};
	const Case cases[] = {
	    {"zip-trad-deflated.zip", 2, true},
	    {"zip-trad-stored.zip", 2, true},
	    {"zip-trad-stream.zip", 2, true},
	    {"zip-trad-7z.zip", 2, false},
	    {"zip-trad-cp437.zip", 4, true},
	    {"zip-trad-outside.zip", 0, true},
	};
	for (const Case &c : cases) {
		const ZipEntry e = smallest_encrypted(bank_file(c.file));
		ASSERT_EQ(e.aes_strength, 0) << c.file;
		EXPECT_EQ((e.central.flags & 8) != 0, c.descriptor) << c.file;
		const ZipTraditionalEntry t = traditional(e);
		const BankAnswer in_bank = zip_traditional_bank(fixture_bank(), t);
		EXPECT_EQ(in_bank.opens, c.line ? Opens::yes : Opens::no) << c.file;
		EXPECT_EQ(in_bank.line, c.line) << c.file;
		EXPECT_EQ(zip_traditional_bank(other_bank(), t).opens, Opens::no) << c.file;
	}
}

TEST(BankZip, TheEntryACheckReads)
{
	// Of a 66 KB and a 23-byte text, the 23-byte one, in either order.
	struct Case {
		const char *file;
		std::uint64_t size;
		int strength;
		std::uint16_t aes_method;
	};
	const Case cases[] = {
	    {"zip-trad-deflated.zip", 23, 0, 0},
	    {"zip-aes256.zip", 23, 3, 0},
	    {"zip-aes128.zip", 23, 1, 0},
	    {"zip-trad-7z.zip", 66893, 0, 0},
	};
	for (const Case &c : cases) {
		const ZipEntry e = smallest_encrypted(bank_file(c.file));
		EXPECT_EQ(e.central.size, c.size) << c.file;
		EXPECT_EQ(e.found.aes_strength, c.strength) << c.file;
		EXPECT_EQ(e.found.aes_method, c.aes_method) << c.file;
		EXPECT_FALSE(e.found.strong);
	}
	std::uint16_t method = 0;
	EXPECT_EQ(zip_aes_strength(std::string("\x01\x99\x07\x00\x02\x00" "AE\x02\x08\x00", 11), &method), 2);
	EXPECT_EQ(method, 8);
	EXPECT_EQ(zip_aes_strength(std::string("\x01\x99\x07\x00\x02\x00" "AE", 8), &method), 0);
	EXPECT_EQ(zip_aes_strength(std::string("\x55\x54\x01\x00\x00\x01\x99\x07\x00\x02\x00" "AE\x03\x00\x00", 16), &method), 3);

	// An archive of no encrypted entry: none found, and no error.
	const std::string odt = bank_file("odf-aes.odt");
	MemorySource src(odt);
	ZipReader zip(src, reinterpret_cast<const unsigned char *>(odt.data()), odt.size());
	ZipEncryptedEntry e;
	bool found = true;
	Status failure;
	EXPECT_TRUE(smallest_encrypted_entry(zip, src, &e, &found, &failure));
	EXPECT_FALSE(found);
}

TEST(BankZip, TraditionalNeedsTheCrcAfterTheCheckByte)
{
	// 7-Zip's entry, deflated, whose check byte is the CRC's high byte.
	const ZipEntry e = smallest_encrypted(bank_file("zip-trad-7z.zip"));
	ASSERT_EQ(e.central.method, 8);
	ZipTraditionalEntry t = traditional(e);
	ASSERT_EQ(zip_traditional_opens(t, bytes_of("zip-crypto-pw")), Opens::yes);
	// The check byte still matches; the CRC-32 does not.
	t.crc32 ^= 1;
	EXPECT_EQ(zip_traditional_opens(t, bytes_of("zip-crypto-pw")), Opens::no);
	t = traditional(e);
	t.size += 1;
	EXPECT_EQ(zip_traditional_opens(t, bytes_of("zip-crypto-pw")), Opens::no);
	// A flipped byte of the data: it inflates to another CRC, or not at all.
	std::string damaged = e.data;
	damaged[20] = static_cast<char>(damaged[20] ^ 0x10);
	t = traditional(e);
	t.data = bytes_of(damaged);
	EXPECT_EQ(zip_traditional_opens(t, bytes_of("zip-crypto-pw")), Opens::no);

	struct Bad {
		std::uint16_t method;
		std::uint64_t size;
		std::size_t cut;
	};
	const Bad bad[] = {{12, e.central.size, 0}, {8, zip_traditional_max_size + 1, 0}, {8, e.central.size, e.data.size() - 11}};
	for (const Bad &b : bad) {
		t = traditional(e);
		t.method = b.method;
		t.size = b.size;
		t.data = t.data.first(t.data.size() - b.cut);
		EXPECT_EQ(zip_traditional_opens(t, bytes_of("zip-crypto-pw")), Opens::unknown);
	}
}

TEST(BankZip, WinZipAesFixtures)
{
	struct Case {
		const char *file;
		int strength;
		std::size_t line;
	};
	const Case cases[] = {
	    {"zip-aes256.zip", 3, 3},
	    {"zip-aes128.zip", 1, 3},
	    {"zip-aes-outside.zip", 3, 0},
	};
	for (const Case &c : cases) {
		const ZipEntry e = smallest_encrypted(bank_file(c.file));
		ASSERT_EQ(e.aes_strength, c.strength) << c.file;
		const WinZipAesEntry w{e.aes_strength, bytes_of(e.data)};
		const BankAnswer in_bank = winzip_aes_bank(fixture_bank(), w);
		EXPECT_EQ(in_bank.opens, c.line ? Opens::yes : Opens::no) << c.file;
		EXPECT_EQ(in_bank.line, c.line) << c.file;
		EXPECT_EQ(winzip_aes_bank(other_bank(), w).opens, Opens::no) << c.file;
	}
}

TEST(BankZip, WinZipAesNeedsTheAuthenticationCode)
{
	const ZipEntry e = smallest_encrypted(bank_file("zip-aes256.zip"));
	std::string data = e.data;
	ASSERT_EQ(winzip_aes_opens({3, bytes_of(data)}, bytes_of("winzip-aes-pw")), Opens::yes);
	// The verifier right, a byte of the data changed.
	data[16 + 2 + 1] = static_cast<char>(data[16 + 2 + 1] ^ 1);
	EXPECT_EQ(winzip_aes_opens({3, bytes_of(data)}, bytes_of("winzip-aes-pw")), Opens::no);
	EXPECT_EQ(winzip_aes_opens({4, bytes_of(e.data)}, bytes_of("winzip-aes-pw")), Opens::unknown);
	EXPECT_EQ(winzip_aes_opens({3, bytes_of(e.data.substr(0, 27))}, bytes_of("winzip-aes-pw")),
		  Opens::unknown);
	EXPECT_EQ(winzip_aes_opens({1, bytes_of(e.data)}, bytes_of("winzip-aes-pw")), Opens::no);
}

// --- PDF

// The values a check of a PDF works from, their strings kept alive.
struct PdfValues {
	PdfSecurity sec;
	PdfStandardValues v;
	explicit PdfValues(const std::string &f)
	{
		MemorySource src(f);
		classify_pdf(src, reinterpret_cast<const unsigned char *>(f.data()),
			     std::min<std::size_t>(f.size(), 4096), &sec);
		v.r = sec.r;
		v.key_bits = sec.length;
		v.o = bytes_of(sec.o);
		v.u = bytes_of(sec.u);
		v.p = sec.p;
		v.encrypt_metadata = sec.encrypt_metadata;
		v.id0 = bytes_of(sec.id0);
	}
	PdfValues(const PdfValues &) = delete;
};

TEST(BankPdf, UserAndOwnerPasswords)
{
	// Each file's open password is "enccheck" (line 6); the owner password
	// "owner-pw" (line 7) where the user password is set, "enccheck" where
	// it is empty.
	struct Case {
		const char *file;
		bool user_set;
	};
	const Case cases[] = {
	    {"rc4-40-user-qpdf.pdf", true},   {"rc4-40-owner-qpdf.pdf", false},
	    {"rc4-128-user-qpdf.pdf", true},  {"rc4-128-owner-qpdf.pdf", false},
	    {"rc4-128-r4-qpdf.pdf", true},    {"aes-128-user-qpdf.pdf", true},
	    {"aes-128-owner-qpdf.pdf", false}, {"aes-256-user-qpdf.pdf", true},
	    {"aes-256-owner-qpdf.pdf", false}, {"aes-256-r5-qpdf.pdf", true},
	};
	const PasswordBank owner_only = bank_of("enccheck-not\nowner-pw\n");
	for (const Case &c : cases) {
		const PdfValues p(fixture(c.file));
		const PdfStandardValues &v = p.v;
		const char *owner = c.user_set ? "owner-pw" : "enccheck";
		EXPECT_EQ(pdf_owner_password_opens(v, bytes_of(owner)), Opens::yes) << c.file;
		EXPECT_EQ(pdf_owner_password_opens(v, bytes_of(c.user_set ? "enccheck" : "")), Opens::no) << c.file;
		const BankAnswer a = pdf_bank(fixture_bank(), v);
		EXPECT_EQ(a.opens, Opens::yes) << c.file;
		EXPECT_EQ(a.line, 6u) << c.file;
		if (c.user_set) {
			const BankAnswer b = pdf_bank(owner_only, v);
			EXPECT_EQ(b.opens, Opens::yes) << c.file;
			EXPECT_EQ(b.line, 2u) << c.file;
			EXPECT_EQ(pdf_bank(other_bank(), v).opens, Opens::no) << c.file;
		}
	}
}

TEST(BankPdf, PasswordsBeyondAscii)
{
	// qpdf writes "café-crème" in PDFDocEncoding for revision 4 and in
	// UTF-8 for 6, and a no-break space as it is, without SASLprep: the
	// bank finds each by the form it tries first or by its plain UTF-8.
	struct Case {
		const char *file;
		std::size_t line;
		std::string opens_with, not_with, owner;
	};
	const Case cases[] = {
	    {"pdf-r4-cafe.pdf", 4, "caf\xE9-cr\xE8me", "caf\xC3\xA9-cr\xC3\xA8me", "owner-pw"},
	    {"pdf-r6-cafe.pdf", 4, "caf\xC3\xA9-cr\xC3\xA8me", "caf\xE9-cr\xE8me", "owner-pw"},
	    {"pdf-r6-nbsp.pdf", 8, "no\xC2\xA0" "break", "no break", "nbsp-owner"},
	    {"pdf-r6-outside.pdf", 0, "not-in-bank", "not-in-bank ", "not-in-bank-either"},
	};
	for (const Case &c : cases) {
		const PdfValues p(bank_file(c.file));
		EXPECT_EQ(pdf_user_password_opens(p.v, bytes_of(c.opens_with)), Opens::yes) << c.file;
		EXPECT_EQ(pdf_user_password_opens(p.v, bytes_of(c.not_with)), Opens::no) << c.file;
		EXPECT_EQ(pdf_owner_password_opens(p.v, bytes_of(c.owner)), Opens::yes) << c.file;
		const BankAnswer a = pdf_bank(fixture_bank(), p.v);
		EXPECT_EQ(a.opens, c.line ? Opens::yes : Opens::no) << c.file;
		EXPECT_EQ(a.line, c.line) << c.file;
	}
}

// --- OpenDocument

OdfKeyValues values_of(const OdfEncryptedEntry &e)
{
	OdfKeyValues v;
	v.checksum_type = e.checksum_type;
	v.checksum = e.checksum;
	v.algorithm = e.algorithm;
	v.iv = e.iv;
	v.key_derivation = e.key_derivation;
	v.iterations = e.iterations;
	v.key_size = e.key_size;
	v.salt = e.salt;
	v.start_key = e.start_key;
	return v;
}

// The manifest and the encrypted entries' stored bytes of an .odt.
struct Odf {
	std::string manifest;
	std::vector<std::pair<std::string, std::string>> stored;

	const std::string &data(const std::string &path) const
	{
		for (const auto &[p, d] : stored)
			if (p == path)
				return d;
		static const std::string none;
		return none;
	}
};

Odf odf_of(const std::string &f)
{
	MemorySource src(f);
	ZipReader zip(src, reinterpret_cast<const unsigned char *>(f.data()), f.size());
	Odf out;
	zip.for_each_entry([&](const ZipCentralEntry &e, std::string_view name, std::string_view) {
		std::uint64_t offset = 0;
		EXPECT_TRUE(zip.check_local_header(e, name, &offset));
		if (name == "META-INF/manifest.xml") {
			bool whole = false;
			EXPECT_TRUE(zip.stream_data(e, offset, 1 << 20, [&](std::string_view piece) {
				out.manifest += piece;
				return true;
			}, &whole));
		} else {
			out.stored.emplace_back(std::string(name), f.substr(offset, e.compressed_size));
		}
		return true;
	});
	return out;
}

TEST(BankOdf, Fixtures)
{
	struct Case {
		const char *file;
		std::size_t entries;
		std::size_t line;
		const char *algorithm;
	};
	const Case cases[] = {
	    {"odf-aes.odt", 2, 5, "http://www.w3.org/2001/04/xmlenc#aes256-cbc"},
	    {"odf-blowfish.odt", 1, 5, "Blowfish CFB"},
	    {"odf-outside.odt", 1, 0, "http://www.w3.org/2001/04/xmlenc#aes256-cbc"},
	};
	for (const Case &c : cases) {
		const Odf odf = odf_of(bank_file(c.file));
		const OdfEncryptionRead r = odf_encrypted_entries(odf.manifest);
		ASSERT_EQ(r.error, "") << c.file;
		ASSERT_EQ(r.entries.size(), c.entries) << c.file;
		EXPECT_EQ(r.entries[0].path, "content.xml");
		// Each entry: content.xml's head cut at 1,056 bytes, styles.xml whole.
		for (const OdfEncryptedEntry &e : r.entries) {
			EXPECT_EQ(e.algorithm, c.algorithm) << c.file;
			const std::string &stored = odf.data(e.path);
			const std::string head = stored.substr(0, odf_head_bytes);
			const OdfKeyValues v = values_of(e);
			const BankAnswer a = odf_bank(fixture_bank(), v, bytes_of(head), stored.size());
			EXPECT_EQ(a.opens, c.line ? Opens::yes : Opens::no) << c.file << " " << e.path;
			EXPECT_EQ(a.line, c.line) << c.file << " " << e.path;
		}
	}
}

TEST(BankOdf, ChecksumNamesAndValuesItCannotUse)
{
	const Odf odf = odf_of(bank_file("odf-blowfish.odt"));
	const OdfEncryptionRead r = odf_encrypted_entries(odf.manifest);
	ASSERT_EQ(r.entries.size(), 1u);
	const OdfEncryptedEntry &e = r.entries[0];
	const std::string &stored = odf.data(e.path);
	EXPECT_EQ(e.iterations, 1024u);
	EXPECT_EQ(e.salt.size(), 16u);
	EXPECT_EQ(e.iv.size(), 8u);
	const OdfKeyValues good = values_of(e);
	ASSERT_EQ(odf_password_opens(good, bytes_of(stored), stored.size(), bytes_of("odf-pw")), Opens::yes);
	EXPECT_EQ(odf_password_opens(good, bytes_of(stored), stored.size(), bytes_of("odf-pw ")), Opens::no);

	std::vector<unsigned char> checksum = e.checksum;
	checksum[0] ^= 1;
	OdfKeyValues v = good;
	v.checksum = checksum;
	EXPECT_EQ(odf_password_opens(v, bytes_of(stored), stored.size(), bytes_of("odf-pw")), Opens::no);

	auto unknown_with = [&](auto change) {
		OdfKeyValues w = good;
		change(w);
		return odf_password_opens(w, bytes_of(stored), stored.size(), bytes_of("odf-pw")) == Opens::unknown;
	};
	EXPECT_TRUE(unknown_with([](OdfKeyValues &w) { w.key_derivation = "urn:org:documentfoundation:names:experimental:office:manifest:argon2id"; }));
	EXPECT_TRUE(unknown_with([](OdfKeyValues &w) { w.algorithm = "http://www.w3.org/2009/xmlenc11#aes256-gcm"; }));
	EXPECT_TRUE(unknown_with([](OdfKeyValues &w) { w.checksum_type = ""; }));
	EXPECT_TRUE(unknown_with([](OdfKeyValues &w) { w.iterations = odf_max_iterations + 1; }));
	EXPECT_TRUE(unknown_with([](OdfKeyValues &w) { w.iv = w.iv.first(4); }));
	EXPECT_TRUE(unknown_with([](OdfKeyValues &w) { w.salt = {}; }));
	// A head shorter than the entry and than 1,056 bytes cannot be checked.
	EXPECT_EQ(odf_password_opens(good, bytes_of(stored).first(10), stored.size(), bytes_of("odf-pw")),
		  Opens::unknown);
}

TEST(BankOdf, ManifestReading)
{
	const std::string manifest =
	    "<?xml version=\"1.0\"?><m:manifest xmlns:m=\"x\">"
	    "<m:file-entry m:full-path=\"/\" m:media-type=\"x\"/>"
	    "<m:file-entry m:full-path=\"a&amp;b.xml\" m:size=\"12\">"
	    "<m:encryption-data m:checksum-type=\"SHA1/1K\" m:checksum=\"AAE=\">"
	    "<m:algorithm m:algorithm-name='Blowfish CFB' m:initialisation-vector=\"AAECAwQFBgc=\"/>"
	    "<m:key-derivation m:key-derivation-name=\"PBKDF2\" m:iteration-count=\"1024\" m:salt=\"AQ==\"/>"
	    "</m:encryption-data></m:file-entry>"
	    "<m:file-entry m:full-path=\"plain.xml\" m:size=\"5\"></m:file-entry>"
	    "</m:manifest>";
	const OdfEncryptionRead r = odf_encrypted_entries(manifest);
	ASSERT_EQ(r.error, "");
	ASSERT_EQ(r.entries.size(), 1u);
	const OdfEncryptedEntry &e = r.entries[0];
	EXPECT_EQ(e.path, "a&b.xml");
	EXPECT_EQ(e.size, 12u);
	EXPECT_EQ(e.checksum, std::vector<unsigned char>({0, 1}));
	EXPECT_EQ(e.iv.size(), 8u);
	EXPECT_EQ(e.iterations, 1024u);
	EXPECT_EQ(e.salt, std::vector<unsigned char>({1}));
	EXPECT_EQ(e.start_key, "SHA1");
	EXPECT_EQ(e.key_size, 16u);

	struct Bad {
		std::string manifest, error;
	};
	const Bad bad[] = {
	    {"<m:file-entry m:size=\"12", "damaged manifest: an element does not end"},
	    {"<m:file-entry m:size=\"x1\">", "damaged manifest: a size is not a number"},
	    {"<m:file-entry m:size=12>", "damaged manifest: an attribute is not name=\"value\""},
	    {"<m:file-entry><m:key-derivation m:salt=\"A\"/>",
	     "damaged manifest: an encryption value is not base64 or a number"},
	};
	for (const Bad &b : bad)
		EXPECT_EQ(odf_encrypted_entries(b.manifest).error, b.error) << b.manifest;

	std::string many = "<m:manifest>";
	for (std::size_t k = 0; k < odf_max_encrypted_entries + 5; ++k)
		many += "<m:file-entry m:full-path=\"p\"><m:encryption-data/></m:file-entry>";
	EXPECT_EQ(odf_encrypted_entries(many).entries.size(), odf_max_encrypted_entries);
}

TEST(BankOdf, Base64)
{
	EXPECT_EQ(decode_base64("AAE="), std::vector<unsigned char>({0, 1}));
	EXPECT_EQ(decode_base64("AAE"), std::vector<unsigned char>({0, 1}));
	EXPECT_EQ(decode_base64("AA\nECAw=="), std::vector<unsigned char>({0, 1, 2, 3}));
	EXPECT_EQ(decode_base64(""), std::vector<unsigned char>());
	EXPECT_FALSE(decode_base64("A"));
	EXPECT_FALSE(decode_base64("AA=A"));
	EXPECT_FALSE(decode_base64("A*AA"));
}

// --- the Office kinds, by the test writers' files

TEST(BankOffice, EachKindByItsLine)
{
	const PasswordBank bank = bank_of("one\ntwo\nthree\n");
	const std::u16string pw = u"two";
	EXPECT_EQ(ppt_crypt_session_bank(bank, bytes_of(crypt_session(cryptoapi_header(pw, 128, counting(16, 1), counting(16, 2))))).line, 2u);
	const std::string rc4 = rc4_filepass(pw);
	EXPECT_EQ(xls_filepass_bank(bank, bytes_of(rc4), false).line, 2u);
	EXPECT_EQ(doc_rc4_bank(bank, bytes_of(rc4.substr(2))).line, 2u);
	const std::string capi = cryptoapi_filepass(pw);
	EXPECT_EQ(xls_filepass_bank(bank, bytes_of(capi), false).line, 2u);
	AgileParams p;
	const std::string info = agile_info(pw, p);
	const BankAnswer agile = ooxml_bank(bank, bytes_of(info), {});
	EXPECT_EQ(agile.opens, Opens::yes);
	EXPECT_EQ(agile.line, 2u);
	const std::string standard = standard_info(pw, 128, counting(16, 3), counting(16, 4));
	EXPECT_EQ(ooxml_bank(bank, bytes_of(standard), {}).line, 2u);
	EXPECT_EQ(ooxml_bank(other_bank(), bytes_of(standard), {}).opens, Opens::no);
	EXPECT_EQ(xls_filepass_bank(other_bank(), bytes_of(capi), false).opens, Opens::no);
}

TEST(BankOffice, XorObfuscationMatchIsNoProof)
{
	// Its verifier is 16 bits: a match stays unknown, a miss is no.
	const PasswordBank bank = bank_of("one\ntwo\n");
	EXPECT_EQ(xls_filepass_bank(bank, bytes_of(xor_filepass(u"two")), false).opens, Opens::unknown);
	EXPECT_EQ(xls_filepass_bank(bank, bytes_of(xor_filepass(u"two", true)), true).opens, Opens::unknown);
	EXPECT_EQ(xls_filepass_bank(bank, bytes_of(xor_filepass(u"three")), false).opens, Opens::no);
}

} // namespace
