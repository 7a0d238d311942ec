// The crypto interface against published known answers, and the
// password-verifier checks against real documents (LibreOffice,
// officecrypto-tool, xlsx-populate), against verifiers built from the format
// documents for the kinds no tool here writes, and against damaged, cut and
// unknown headers.
#include "crypto/agile_info.h"
#include "crypto/binary_verifier.h"
#include "crypto/crypto.h"
#include "crypto/ooxml_verifier.h"
#include "formats/cfb/reader.h"
#include "text/little_endian.h"
#include "verifier_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using crypto::Hash;

const fs::path docs = ENCCHECK_DOCS;

std::string read_file(const fs::path &p)
{
	std::ifstream in(p, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

std::string unhex(std::string_view h)
{
	std::string out;
	for (std::size_t k = 0; k + 1 < h.size(); k += 2)
		out += static_cast<char>(std::stoi(std::string(h.substr(k, 2)), nullptr, 16));
	return out;
}

std::string hex_of(const std::string &s)
{
	static const char digits[] = "0123456789abcdef";
	std::string h;
	for (char ch : s) {
		const auto c = static_cast<unsigned char>(ch);
		h += digits[c >> 4];
		h += digits[c & 0xF];
	}
	return h;
}

// The first `max` bytes of the stream `name` in the root of the compound
// file `file`, read with the program's own reader; "" when there is none.
std::string stream_of(const std::string &file, std::string_view name, std::size_t max = cfb_max_read)
{
	MemorySource src(file);
	const auto *head = reinterpret_cast<const unsigned char *>(file.data());
	CfbReader cfb(src, head, std::min<std::size_t>(file.size(), 4096));
	std::vector<CfbEntry> top;
	if (!cfb.open() || !cfb.children(cfb.root(), top))
		return {};
	const CfbEntry *e = find_entry(top, name, CfbEntry::stream);
	if (e == nullptr)
		return {};
	std::string out(max, '\0');
	const long long n = cfb.read_stream(*e, reinterpret_cast<unsigned char *>(out.data()), max);
	out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
	return out;
}

// The payload of the FILEPASS record among the first records of a workbook
// stream; "" when there is none.
std::string filepass_of(const std::string &book)
{
	for (std::size_t at = 0; at + 4 <= book.size();) {
		const auto *p = reinterpret_cast<const unsigned char *>(book.data()) + at;
		const std::uint16_t type = le16(p);
		const std::size_t len = le16(p + 2);
		if (type == 0x002F)
			return book.substr(at + 4, len);
		at += 4 + len;
	}
	return {};
}

std::string filepass_in(const std::string &xls_file)
{
	return filepass_of(stream_of(xls_file, "Workbook"));
}

// A digest's bytes in hexadecimal.
std::string hex_digest(Hash h, const std::string &msg)
{
	return hex_of(digest_of(h, msg));
}

// --- the library

// The library starts, and the version it tells is one of three numbers, of
// at least 1.6, the first that is thread-safe by itself.
TEST(CryptoLibrary, StartsAndTellsItsVersion)
{
	ASSERT_TRUE(crypto::ready());
	const std::string version = crypto::library_version();
	int major = -1, minor = -1, patch = -1;
	ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch), 3) << version;
	EXPECT_GE(major * 1000 + minor, 1006) << version;
}

// FIPS 180 and RFC 1321 digests of "abc" and of "".
TEST(CryptoLibrary, HashKnownAnswers)
{
	struct Case {
		Hash h;
		const char *msg;
		const char *digest;
	};
	const Case cases[] = {
		{Hash::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
		{Hash::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
		{Hash::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
		{Hash::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{Hash::sha384, "abc",
		 "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
		 "8086072ba1e7cc2358baeca134c825a7"},
		{Hash::sha512, "abc",
		 "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
		 "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
		// RFC 1320, the RIPEMD-160 paper, the Whirlpool ISO test vectors.
		{Hash::md4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
		{Hash::ripemd160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
		{Hash::whirlpool, "abc",
		 "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c"
		 "7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5"},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(hex_digest(c.h, c.msg), c.digest) << c.msg;
		EXPECT_EQ(crypto::digest_size(c.h) * 2, std::string(c.digest).size());
	}
}

TEST(CryptoLibrary, PiecesAndIncrementalHashGiveTheOneShotDigest)
{
	const std::string msg = "The quick brown fox jumps over the lazy dog";
	for (Hash h : {Hash::md5, Hash::sha1, Hash::sha256, Hash::sha384, Hash::sha512}) {
		const std::string whole = digest_of(h, msg);
		EXPECT_EQ(digest_of(h, msg.substr(0, 10), msg.substr(10)), whole);
		crypto::Hasher hasher(h);
		ASSERT_TRUE(hasher.ok());
		for (char c : msg)
			hasher.update(as_bytes(std::string(1, c)));
		const auto d = hasher.finish();
		ASSERT_TRUE(d);
		EXPECT_EQ(as_string(d->view()), whole);
		// finish() starts again from nothing.
		hasher.update(as_bytes(msg));
		EXPECT_EQ(as_string(hasher.finish()->view()), whole);
	}
}

TEST(CryptoLibrary, Rc4KnownAnswers)
{
	// The classic vector of key "Secret" (the library takes no key under
	// 40 bits, so not those of "Key" and "Wiki").
	EXPECT_EQ(hex_of(rc4_of("Secret", "Attack at dawn")), "45a01f645fc35b383552544b9bf5");
	// RFC 6229, 40-bit key 0102030405: key stream bytes 0 to 15.
	EXPECT_EQ(hex_of(rc4_of(unhex("0102030405"), std::string(16, '\0'))),
		  "b2396305f03dc027ccc3524a0a1118a8");
	// Decrypting is encrypting again.
	const std::string key = counting(16, 1);
	EXPECT_EQ(rc4_of(key, rc4_of(key, "verifier")), "verifier");
}

TEST(CryptoLibrary, Rc4HandleKeptAcrossKeysStartsEachKeyAfresh)
{
	// The known answers of rc4() above, and a key used twice, on one
	// handle in turns: each key's stream from its start, whatever ran before.
	struct Case {
		std::string key, in, hex;
	};
	const Case cases[] = {
	    {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
	    {unhex("0102030405"), std::string(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},
	    {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
	};
	crypto::Rc4 rc4;
	ASSERT_TRUE(rc4.ok());
	for (const Case &c : cases) {
		std::string out(c.in.size(), '\0');
		ASSERT_TRUE(rc4.run(as_bytes(c.key), as_bytes(c.in),
				    {reinterpret_cast<unsigned char *>(out.data()), out.size()}));
		EXPECT_EQ(hex_of(out), c.hex) << c.in;
	}
	// Refused as rc4() refuses: a key under 40 bits, an output of another size.
	unsigned char o[16];
	const std::string block(16, 'b');
	EXPECT_FALSE(rc4.run(as_bytes(std::string(4, 'k')), as_bytes(block), o));
	EXPECT_FALSE(rc4.run(as_bytes(std::string(16, 'k')), as_bytes(block), {o, 4}));
}

TEST(CryptoLibrary, AesKnownAnswers)
{
	// FIPS 197, appendix C.1 (ECB), and SP 800-38A F.2.1 (CBC), both ways.
	const std::string key = unhex("000102030405060708090a0b0c0d0e0f");
	const std::string plain = unhex("00112233445566778899aabbccddeeff");
	EXPECT_EQ(hex_of(aes_of(key, plain)), "69c4e0d86a7b0430d8cdb78070b4c55a");
	std::string back(16, '\0');
	ASSERT_TRUE(crypto::aes_ecb_decrypt(as_bytes(key), as_bytes(aes_of(key, plain)),
					    {reinterpret_cast<unsigned char *>(back.data()), 16}));
	EXPECT_EQ(back, plain);

	const std::string cbc_key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
	const std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
	const std::string msg = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
	const std::string sealed = aes_of(cbc_key, msg, &iv);
	EXPECT_EQ(hex_of(sealed), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
	std::string opened(32, '\0');
	ASSERT_TRUE(crypto::aes_cbc_decrypt(as_bytes(cbc_key), as_bytes(iv), as_bytes(sealed),
					    {reinterpret_cast<unsigned char *>(opened.data()), 32}));
	EXPECT_EQ(opened, msg);
	// AES-256, FIPS 197 C.3.
	EXPECT_EQ(hex_of(aes_of(unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), plain)),
		  "8ea2b7ca516745bfeafc49904b496089");
}

// DES (the classic vector of key 133457799BBCDFF1), 3DES with three keys
// and with two, RC2 (RFC 2268's vector of a 128-bit key, and CBC) and CFB
// with an 8-bit window, both ways; the answers as OpenSSL gives them.
TEST(CryptoLibrary, OlderBlockCipherKnownAnswers)
{
	using crypto::BlockCipher;
	using crypto::Chaining;
	struct Case {
		BlockCipher c;
		Chaining m;
		const char *key, *iv, *plain, *sealed;
	};
	const Case cases[] = {
		{BlockCipher::des, Chaining::ecb, "133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405"},
		{BlockCipher::des3, Chaining::cbc, "0123456789abcdeffedcba987654321089abcdef01234567",
		 "0001020304050607", "0123456789abcdef0123456789abcdef", "21a39b3c28304dcd05b629c6dad3d264"},
		{BlockCipher::des3, Chaining::cbc, "0123456789abcdeffedcba9876543210", "0001020304050607",
		 "0123456789abcdef0123456789abcdef", "fd355ebfe400aeb2ac0da6a3fcbd0c13"},
		{BlockCipher::rc2, Chaining::ecb, "88bca90e90875a7f0f79c384627bafb2", "", "0000000000000000",
		 "2269552ab0f85ca6"},
		{BlockCipher::rc2, Chaining::cbc, "88bca90e90875a7f0f79c384627bafb2", "0001020304050607",
		 "0123456789abcdef0123456789abcdef", "7efb64def89254022daf9e034b3afc59"},
		{BlockCipher::aes, Chaining::cfb8, "2b7e151628aed2a6abf7158809cf4f3c",
		 "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f10",
		 "5055986aba87b80250cade7c5986335145"},
		{BlockCipher::des, Chaining::cfb8, "133457799bbcdff1", "0001020304050607", "0123456789abcdef",
		 "dfd3509dfc9a58c9"},
	};
	for (const Case &c : cases) {
		const std::string key = unhex(c.key), iv = unhex(c.iv), plain = unhex(c.plain);
		std::string out(plain.size(), '\0'), back(plain.size(), '\0');
		const crypto::MutableBytes o{reinterpret_cast<unsigned char *>(out.data()), out.size()};
		const crypto::MutableBytes b{reinterpret_cast<unsigned char *>(back.data()), back.size()};
		ASSERT_TRUE(crypto::block_encrypt(c.c, c.m, as_bytes(key), as_bytes(iv), as_bytes(plain), o)) << c.key;
		EXPECT_EQ(hex_of(out), c.sealed) << c.key;
		ASSERT_TRUE(crypto::block_decrypt(c.c, c.m, as_bytes(key), as_bytes(iv), as_bytes(out), b)) << c.key;
		EXPECT_EQ(back, plain) << c.key;
	}
	// Sizes that the ciphers have not: a DES key of 7 bytes, 3DES of 20,
	// RC2 of 4, 8-byte blocks cut, an IV of AES's size for DES.
	std::string out(8, '\0');
	const crypto::MutableBytes o{reinterpret_cast<unsigned char *>(out.data()), out.size()};
	const std::string block(8, 'x');
	EXPECT_FALSE(crypto::block_decrypt(BlockCipher::des, Chaining::ecb, as_bytes(std::string(7, 'k')), {},
					   as_bytes(block), o));
	EXPECT_FALSE(crypto::block_decrypt(BlockCipher::des3, Chaining::ecb, as_bytes(std::string(20, 'k')), {},
					   as_bytes(block), o));
	EXPECT_FALSE(crypto::block_decrypt(BlockCipher::rc2, Chaining::ecb, as_bytes(std::string(4, 'k')), {},
					   as_bytes(block), o));
	EXPECT_FALSE(crypto::block_decrypt(BlockCipher::des, Chaining::cbc, as_bytes(unhex("133457799bbcdff1")),
					   as_bytes(std::string(8, 'i')), as_bytes(std::string(7, 'x')), o.first(7)));
	EXPECT_FALSE(crypto::block_decrypt(BlockCipher::des, Chaining::cbc, as_bytes(unhex("133457799bbcdff1")),
					   as_bytes(std::string(16, 'i')), as_bytes(block), o));
}

TEST(CryptoLibrary, RefusesWrongSizes)
{
	std::string out(16, '\0');
	const crypto::MutableBytes o{reinterpret_cast<unsigned char *>(out.data()), out.size()};
	const std::string block(16, 'x');
	EXPECT_FALSE(crypto::aes_ecb_decrypt(as_bytes(std::string(15, 'k')), as_bytes(block), o));
	EXPECT_FALSE(crypto::aes_ecb_decrypt(as_bytes(std::string(16, 'k')), as_bytes(std::string(15, 'x')),
					     o.first(15)));
	EXPECT_FALSE(crypto::aes_ecb_decrypt(as_bytes(std::string(16, 'k')), as_bytes(block), o.first(8)));
	EXPECT_FALSE(crypto::aes_cbc_decrypt(as_bytes(std::string(16, 'k')), as_bytes(std::string(8, 'i')),
					     as_bytes(block), o));
	EXPECT_FALSE(crypto::rc4(as_bytes(std::string(4, 'k')), as_bytes(block), o));
	EXPECT_FALSE(crypto::rc4(as_bytes(std::string(16, 'k')), as_bytes(block), o.first(4)));
}

// The first use may come from many threads at once, as from the pool.
TEST(CryptoLibrary, FirstUseFromManyThreads)
{
	std::vector<std::string> got(8);
	std::vector<std::thread> threads;
	for (std::size_t k = 0; k < got.size(); ++k)
		threads.emplace_back([&got, k] { got[k] = hex_digest(Hash::sha1, "abc"); });
	for (auto &t : threads)
		t.join();
	for (const std::string &g : got)
		EXPECT_EQ(g, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// --- XOR obfuscation

TEST(XorVerifier, KnownVerifiers)
{
	// The empty password gives the constant alone; the others are the
	// same verifier as the legacy hash that LibreOffice 7.4 writes for a
	// sheet protected with these passwords (sheetProtection password="9a0a").
	EXPECT_EQ(xor_verifier(u""), 0xCE4B);
	EXPECT_EQ(xor_verifier(u"VelvetSweatshop"), 0x9A0A);
	EXPECT_EQ(xor_verifier(u"enccheck"), 0x84D9);
	// Only the first 15 characters count; a unit's low byte, or its high
	// one when the low is zero.
	EXPECT_EQ(xor_verifier(u"VelvetSweatshopXYZ"), xor_verifier(u"VelvetSweatshop"));
	EXPECT_EQ(xor_verifier(u"\u4100bc"), xor_verifier(u"Abc"));
}


// --- real documents

// The first bytes of EncryptionInfo and EncryptedPackage of an encrypted
// OOXML container, as the readers will hand them over.
struct Container {
	std::string info;
	std::string package;
};

Container container_of(const std::string &file)
{
	return {stream_of(file, "EncryptionInfo"), stream_of(file, "EncryptedPackage", package_head_bytes)};
}

// Each encrypted container with the password it was made with, and with
// Excel's: whether it opens and what its first segment holds.
TEST(RealDocuments, OoxmlPasswordsAndContent)
{
	struct Case {
		const char *file;
		std::u16string_view password;
		Opens opens;
		PackageContent content;
	};
	using C = PackageContent;
	const std::u16string_view vs = excel_default_password.utf16;
	const Case cases[] = {
		{"standard-lo.xlsx", u"enccheck", Opens::yes, C::workbook},
		{"standard-lo.docx", u"enccheck", Opens::yes, C::not_workbook},
		{"standard-lo.pptx", u"enccheck", Opens::yes, C::not_workbook},
		{"standard-oct.xlsx", u"enccheck", Opens::yes, C::workbook},
		{"agile-oct.xlsx", u"enccheck", Opens::yes, C::workbook},
		{"agile-oct.docx", u"enccheck", Opens::yes, C::not_workbook},
		{"agile-oct.pptx", u"enccheck", Opens::yes, C::not_workbook},
		{"agile-xp.xlsx", u"enccheck", Opens::yes, C::workbook},
		// A binary document wrapped whole is no ZIP: its part names
		// cannot tell.
		{"wrapped-oct.xls", u"enccheck", Opens::yes, C::cannot_tell},
		{"wrapped-oct.doc", u"enccheck", Opens::yes, C::cannot_tell},
		{"standard-lo.xlsx", vs, Opens::no, C::cannot_tell},
		{"agile-oct.xlsx", vs, Opens::no, C::cannot_tell},
		{"agile-xp.xlsx", u"Enccheck", Opens::no, C::cannot_tell},
		{"vs-standard-lo.xlsx", vs, Opens::yes, C::workbook},
		{"vs-agile-oct.xlsx", vs, Opens::yes, C::workbook},
		{"vs-agile-oct.docx", vs, Opens::yes, C::not_workbook},
		{"vs-standard-oct.pptx", vs, Opens::yes, C::not_workbook},
		{"vs-wrapped-oct.xls", vs, Opens::yes, C::cannot_tell},
		{"vs-agile-oct.xlsx", u"enccheck", Opens::no, C::cannot_tell},
	};
	for (const Case &c : cases) {
		const Container k = container_of(read_file(docs / c.file));
		ASSERT_FALSE(k.info.empty()) << c.file;
		ASSERT_GT(k.package.size(), 8u) << c.file;
		const PackageOpening o = ooxml_opens(as_bytes(k.info), as_bytes(k.package), c.password);
		EXPECT_EQ(o.opens, c.opens) << c.file;
		EXPECT_EQ(o.content, c.content) << c.file;
	}
}

TEST(RealDocuments, WorkbookFilepassPasswords)
{
	struct Case {
		const char *file;
		std::u16string_view password;
		Opens opens;
	};
	const Case cases[] = {
		{"rc4-lo.xls", u"enccheck", Opens::yes},
		{"rc4-lo.xls", u"enccheck ", Opens::no},
		{"rc4-lo.xls", excel_default_password.utf16, Opens::no},
		{"vs-rc4-lo.xls", excel_default_password.utf16, Opens::yes},
		{"vs-rc4-lo.xls", u"velvetsweatshop", Opens::no},
		{"protected-lo.xls", excel_default_password.utf16, Opens::yes},
	};
	for (const Case &c : cases) {
		const std::string filepass = filepass_in(read_file(docs / c.file));
		ASSERT_EQ(filepass.size(), 54u) << c.file;
		EXPECT_EQ(xls_filepass_opens(as_bytes(filepass), false, c.password), c.opens) << c.file;
	}
	// Word's RC4 header, at the start of its table stream, is the same.
	const std::string table = stream_of(read_file(docs / "rc4-lo.doc"), "1Table", 52);
	EXPECT_EQ(rc4_opens(as_bytes(table), u"enccheck"), Opens::yes);
	EXPECT_EQ(rc4_opens(as_bytes(table), u"enccheckx"), Opens::no);
}

// Whether each encrypted document of the fixture folder opens without a
// password, as msoffcrypto-tool's check of "VelvetSweatshop" and the
// application that opens it say (README.md there).
TEST(RealDocuments, WhichNeedAPassword)
{
	using N = PasswordNeed;
	struct Case {
		const char *file;
		bool workbook_by_name;
		N need;
	};
	const Case ooxml[] = {
		{"standard-lo.xlsx", true, N::required},  {"standard-lo.docx", false, N::required},
		{"standard-lo.pptx", false, N::required}, {"agile-oct.xlsx", true, N::required},
		{"agile-oct.docx", false, N::required},   {"agile-oct.pptx", false, N::required},
		{"standard-oct.xlsx", true, N::required}, {"agile-xp.xlsx", true, N::required},
		{"wrapped-oct.xls", true, N::required},   {"wrapped-oct.doc", false, N::required},
		{"vs-standard-lo.xlsx", true, N::default_password},
		{"vs-agile-oct.xlsx", true, N::default_password},
		// Only Excel tries it: by the part names, whatever the extension.
		{"vs-agile-oct.xlsx", false, N::default_password},
		{"vs-agile-oct.docx", false, N::required},
		{"vs-agile-oct.docx", true, N::required},
		{"vs-standard-oct.pptx", false, N::required},
		// Where the part names cannot tell, the extension does.
		{"vs-wrapped-oct.xls", true, N::default_password},
		{"vs-wrapped-oct.xls", false, N::required},
	};
	for (const Case &c : ooxml) {
		const Container k = container_of(read_file(docs / c.file));
		const PasswordAnswer a =
			ooxml_password_need(as_bytes(k.info), as_bytes(k.package), c.workbook_by_name);
		EXPECT_EQ(a.need, c.need) << c.file << " " << c.workbook_by_name;
		EXPECT_EQ(a.password, c.need == N::default_password ? "VelvetSweatshop" : "") << c.file;
	}
	const std::pair<const char *, N> xls[] = {
		{"rc4-lo.xls", N::required},
		{"vs-rc4-lo.xls", N::default_password},
		{"protected-lo.xls", N::default_password},
	};
	for (const auto &[file, need] : xls) {
		const PasswordAnswer a = xls_password_need(as_bytes(filepass_in(read_file(docs / file))), false);
		EXPECT_EQ(a.need, need) << file;
	}
}

// --- verifiers built from the format documents

// A folder named by ENCCHECK_KEEP_SYNTHETIC gets the whole files that the
// writer builds, for a check by another tool (msoffcrypto-tool's, as
// examples/tools/check_synthetic_docs.sh runs it).
void keep(const std::string &name, const std::string &bytes)
{
	if (const char *dir = std::getenv("ENCCHECK_KEEP_SYNTHETIC"))
		std::ofstream(fs::path(dir) / name, std::ios::binary) << bytes;
}

TEST(SyntheticDocuments, WorkbookFilepassKinds)
{
	const std::u16string_view vs = excel_default_password.utf16;
	struct Case {
		const char *name;
		std::string filepass;
		bool biff5;
		PasswordNeed need;
	};
	const Case cases[] = {
		{"xor-vs.xls", xor_filepass(vs), false, PasswordNeed::default_password},
		{"xor-other.xls", xor_filepass(u"enccheck"), false, PasswordNeed::required},
		{"", xor_filepass(vs, true), true, PasswordNeed::default_password},
		{"", xor_filepass(u"enccheck", true), true, PasswordNeed::required},
		{"rc4-vs.xls", rc4_filepass(vs), false, PasswordNeed::default_password},
		{"rc4-other.xls", rc4_filepass(u"enccheck"), false, PasswordNeed::required},
		{"cryptoapi-vs.xls", cryptoapi_filepass(vs), false, PasswordNeed::default_password},
		{"cryptoapi40-vs.xls", cryptoapi_filepass(vs, 40), false, PasswordNeed::default_password},
		{"", cryptoapi_filepass(vs, 0), false, PasswordNeed::default_password},
		{"", cryptoapi_filepass(vs, 56), false, PasswordNeed::default_password},
		{"cryptoapi-other.xls", cryptoapi_filepass(u"enccheck"), false, PasswordNeed::required},
		{"", cryptoapi_filepass(u"enccheck", 40), false, PasswordNeed::required},
	};
	for (const Case &c : cases) {
		std::string filepass = c.filepass;
		if (*c.name != '\0') {
			// Through a whole file and the compound-file reader.
			const std::string file = xls_with_filepass(c.filepass);
			keep(c.name, file);
			filepass = filepass_in(file);
			EXPECT_EQ(filepass, c.filepass) << c.name;
		}
		const PasswordAnswer a = xls_password_need(as_bytes(filepass), c.biff5);
		EXPECT_EQ(a.need, c.need) << c.name << " " << hex_of(filepass.substr(0, 8));
		EXPECT_EQ(a.password, c.need == PasswordNeed::default_password ? "VelvetSweatshop" : "");
	}
}

TEST(SyntheticDocuments, PresentationCryptSession)
{
	const std::u16string_view pp = powerpoint_default_password.utf16;
	struct Case {
		const char *name;
		std::string container;
		PasswordNeed need;
	};
	const Case cases[] = {
		{"cryptoapi-default.ppt", crypt_session(cryptoapi_header(pp, 128, counting(16, 1), counting(16, 2))),
		 PasswordNeed::default_password},
		{"cryptoapi40-default.ppt", crypt_session(cryptoapi_header(pp, 40, counting(16, 3), counting(16, 4))),
		 PasswordNeed::default_password},
		{"cryptoapi-other.ppt", crypt_session(cryptoapi_header(u"enccheck", 128, counting(16, 5), counting(16, 6))),
		 PasswordNeed::required},
		// Excel's password is not PowerPoint's.
		{"cryptoapi-vs.ppt",
		 crypt_session(cryptoapi_header(excel_default_password.utf16, 128, counting(16, 7), counting(16, 8))),
		 PasswordNeed::required},
	};
	for (const Case &c : cases) {
		keep(c.name, ppt_with_crypt_session(c.container));
		const PasswordAnswer a = ppt_password_need(as_bytes(c.container));
		EXPECT_EQ(a.need, c.need) << c.name;
		EXPECT_EQ(a.password, c.need == PasswordNeed::default_password ? "/01Hannes Ruescher/01" : "");
	}
}

// Agile encryption with each hash and key size it may name.
TEST(SyntheticDocuments, AgileHashesAndKeySizes)
{
	struct Case {
		const char *hash;
		Hash id;
		std::uint32_t key_bits;
	};
	const Case cases[] = {
		{"SHA1", Hash::sha1, 128},     {"SHA256", Hash::sha256, 256}, {"SHA384", Hash::sha384, 192},
		{"SHA512", Hash::sha512, 256}, {"MD5", Hash::md5, 128},
	};
	const std::string plain = zip_head({"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"});
	for (const Case &c : cases) {
		AgileParams p;
		p.hash = c.hash;
		p.hash_id = c.id;
		p.key_bits = c.key_bits;
		p.spin = 10;
		const std::string info = agile_info(u"secret", p);
		const std::string package = agile_package(p, plain);
		const PackageOpening yes = ooxml_opens(as_bytes(info), as_bytes(package), u"secret");
		EXPECT_EQ(yes.opens, Opens::yes) << c.hash;
		EXPECT_EQ(yes.content, PackageContent::not_workbook) << c.hash;
		EXPECT_EQ(ooxml_opens(as_bytes(info), as_bytes(package), u"secreT").opens, Opens::no) << c.hash;
	}
}

// Agile encryption with each other cipher, chaining and hash that the
// format allows and libgcrypt has: the verifier and the package's first
// segment as for AES, through blocks of 8 bytes where the cipher has them.
TEST(SyntheticDocuments, AgileCiphersAndChainings)
{
	using crypto::BlockCipher;
	using crypto::Chaining;
	struct Case {
		const char *cipher;
		BlockCipher id;
		std::uint32_t key_bits;
		const char *chaining;
		Chaining mode;
		const char *hash;
		Hash hash_id;
	};
	const Case cases[] = {
		{"DES", BlockCipher::des, 64, "ChainingModeCBC", Chaining::cbc, "SHA1", Hash::sha1},
		{"3DES", BlockCipher::des3, 192, "ChainingModeCBC", Chaining::cbc, "SHA512", Hash::sha512},
		{"3DES_112", BlockCipher::des3, 128, "ChainingModeCBC", Chaining::cbc, "MD5", Hash::md5},
		{"RC2", BlockCipher::rc2, 128, "ChainingModeCBC", Chaining::cbc, "SHA384", Hash::sha384},
		{"RC2", BlockCipher::rc2, 40, "ChainingModeCBC", Chaining::cbc, "SHA-1", Hash::sha1},
		{"AES", BlockCipher::aes, 256, "ChainingModeCFB", Chaining::cfb8, "SHA512", Hash::sha512},
		{"3DES", BlockCipher::des3, 192, "ChainingModeCFB", Chaining::cfb8, "SHA256", Hash::sha256},
		{"AES", BlockCipher::aes, 128, "ChainingModeCBC", Chaining::cbc, "MD4", Hash::md4},
		{"AES", BlockCipher::aes, 192, "ChainingModeCBC", Chaining::cbc, "RIPEMD-160", Hash::ripemd160},
		{"AES", BlockCipher::aes, 256, "ChainingModeCBC", Chaining::cbc, "WHIRLPOOL", Hash::whirlpool},
	};
	const std::string plain = zip_head({"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"});
	for (const Case &c : cases) {
		const std::string what = std::string(c.cipher) + " " + std::to_string(c.key_bits) + " " +
					 c.chaining + " " + c.hash;
		AgileParams p;
		p.cipher = c.cipher;
		p.cipher_id = c.id;
		p.key_bits = c.key_bits;
		p.chaining = c.chaining;
		p.chaining_id = c.mode;
		p.hash = c.hash;
		p.hash_id = c.hash_id;
		p.spin = 10;
		const std::string info = agile_info(excel_default_password.utf16, p);
		const std::string package = agile_package(p, plain);
		const PackageOpening yes = ooxml_opens(as_bytes(info), as_bytes(package), excel_default_password.utf16);
		EXPECT_EQ(yes.opens, Opens::yes) << what;
		EXPECT_EQ(yes.content, PackageContent::workbook) << what;
		EXPECT_EQ(ooxml_password_need(as_bytes(info), as_bytes(package), false).need,
			  PasswordNeed::default_password)
			<< what;
		const std::string other = agile_info(u"secret", p);
		EXPECT_EQ(ooxml_opens(as_bytes(other), as_bytes(package), excel_default_password.utf16).opens,
			  Opens::no)
			<< what;
		EXPECT_EQ(ooxml_password_need(as_bytes(other), as_bytes(package), true).need, PasswordNeed::required)
			<< what;
	}
}

// Standard headers that the readers which open such files still read: an
// AES key size that another AES algorithm ID contradicts (the size is the
// key's), and a verifier hash size that counts its padding.
TEST(SyntheticDocuments, StandardHeadersReadAsTheReadersDo)
{
	const std::u16string_view vs = excel_default_password.utf16;
	const std::string salt = counting(16, 7);
	auto hash_size_at = [](const std::string &info) {
		return 12 + le32(reinterpret_cast<const unsigned char *>(info.data()) + 8) + 4 + 16 + 16;
	};
	struct Case {
		const char *what;
		std::uint32_t bits, alg, hash_size;
		Opens opens;
	};
	const Case cases[] = {
		{"as written", 256, 0, 20, Opens::yes},
		{"AES-128's ID, a 256-bit key", 256, alg_aes128, 20, Opens::yes},
		{"AES-256's ID, a 192-bit key", 192, alg_aes256, 20, Opens::yes},
		{"hash size 32", 128, 0, 32, Opens::yes},
		{"hash size 16", 128, 0, 16, Opens::unknown},
		{"hash size 0", 128, 0, 0, Opens::unknown},
	};
	for (const Case &c : cases) {
		std::string info = standard_info(vs, c.bits, salt, counting(16, 40), c.alg);
		write_le32(info, hash_size_at(info), c.hash_size);
		EXPECT_EQ(ooxml_opens(as_bytes(info), {}, vs).opens, c.opens) << c.what;
		if (c.opens == Opens::yes) {
			const std::string other = standard_info(u"enccheck", c.bits, salt, counting(16, 40), c.alg);
			EXPECT_EQ(ooxml_opens(as_bytes(other), {}, vs).opens, Opens::no) << c.what;
		}
	}
}

TEST(SyntheticDocuments, StandardKeySizesAndShortPackages)
{
	for (std::uint32_t bits : {128u, 192u, 256u}) {
		const std::string salt = counting(16, 9);
		const std::string info = standard_info(excel_default_password.utf16, bits, salt, counting(16, 33));
		const std::string key = standard_key(excel_default_password.utf16, salt, bits);
		// A package shorter than one segment, and one shorter than a
		// block once its size cuts it.
		for (const std::string &plain : {zip_head({"xl/workbook.xml"}), std::string("PK\3\4")}) {
			const std::string package = standard_package(key, plain);
			const PasswordAnswer a = ooxml_password_need(as_bytes(info), as_bytes(package), false);
			EXPECT_EQ(a.need, plain.size() > 4 ? PasswordNeed::default_password : PasswordNeed::required)
				<< bits << " " << plain.size();
		}
	}
}

// --- damaged, cut and unknown headers

// Every cut of a valid header answers unknown where too little is left, and
// never reads past the cut (the sanitizer builds would say).
TEST(Damaged, EveryCutOfAHeader)
{
	const std::u16string_view vs = excel_default_password.utf16;
	AgileParams p;
	p.spin = 5;
	const std::string agile = agile_info(vs, p);
	const std::string standard = standard_info(vs, 128, counting(16, 1), counting(16, 2));
	const std::string filepasses[] = {rc4_filepass(vs), cryptoapi_filepass(vs), xor_filepass(vs)};
	for (const std::string &f : filepasses) {
		for (std::size_t n = 0; n < f.size(); ++n) {
			// Heap copies, so that a read past the cut is one past a block.
			const std::vector<unsigned char> cut(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
			EXPECT_EQ(xls_filepass_opens(cut, false, vs), Opens::unknown) << n;
		}
		EXPECT_EQ(xls_filepass_opens(as_bytes(f), false, vs), Opens::yes);
	}
	const std::string container = crypt_session(cryptoapi_header(powerpoint_default_password.utf16, 128,
								     counting(16, 1), counting(16, 2)));
	for (std::size_t n = 0; n < container.size(); ++n) {
		const std::vector<unsigned char> cut(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(n));
		EXPECT_EQ(ppt_crypt_session_opens(cut, powerpoint_default_password.utf16), Opens::unknown) << n;
	}
	// The standard header needs all its bytes; the agile XML those up to the
	// end of the password's key encryptor, the end tags after it not.
	const std::size_t agile_needs = agile.find("/>", agile.find("encryptedKeyValue")) + 2;
	for (const auto &[info, needs] : {std::pair{standard, standard.size()}, std::pair{agile, agile_needs}}) {
		for (std::size_t n = 0; n < info.size(); ++n) {
			const std::vector<unsigned char> cut(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(n));
			EXPECT_EQ(ooxml_opens(cut, {}, vs).opens, n < needs ? Opens::unknown : Opens::yes) << n;
		}
		EXPECT_EQ(ooxml_opens(as_bytes(info), {}, vs).opens, Opens::yes);
	}
}

// What the checks do not know, or may not spend the work on, is unknown.
TEST(Damaged, UnknownSchemesAndBounds)
{
	const std::u16string_view vs = excel_default_password.utf16;
	auto agile_with = [&](auto change) {
		AgileParams p;
		p.spin = 3;
		change(p);
		return ooxml_opens(as_bytes(agile_info(vs, p)), {}, vs, 100).opens;
	};
	EXPECT_EQ(agile_with([](AgileParams &) {}), Opens::yes);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.spin = 101; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.spin_text = "4294967296"; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.spin_text = "-1"; }), Opens::unknown);
	// Hashes and ciphers that the format names and libgcrypt has not, names
	// it has not, and sizes that the cipher named does not allow.
	EXPECT_EQ(agile_with([](AgileParams &p) { p.hash = "RIPEMD-128"; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.hash = "MD2"; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.hash = "sha512"; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.cipher = "DESX"; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.cipher = "RC4"; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) { p.cipher = "RC2"; }), Opens::unknown); // 256 bits
	EXPECT_EQ(agile_with([](AgileParams &p) { p.cipher = "DES"; }), Opens::unknown);  // and 16-byte blocks
	EXPECT_EQ(agile_with([](AgileParams &p) { p.chaining = "ChainingModeOFB"; }), Opens::unknown);
	EXPECT_EQ(agile_with([](AgileParams &p) {
			  p.cipher = "3DES";
			  p.cipher_id = crypto::BlockCipher::des3;
			  p.key_bits = 128;
		  }),
		  Opens::unknown);
	// The spin count at the cap is done; the default cap is a million.
	EXPECT_EQ(agile_with([](AgileParams &p) { p.spin = 100; }), Opens::yes);
	AgileParams big;
	big.spin_text = "1000001";
	EXPECT_EQ(ooxml_opens(as_bytes(agile_info(vs, big)), {}, vs).opens, Opens::unknown);

	// Standard encryption with RC4, an external provider or another hash.
	const std::string salt = counting(16, 1);
	std::string rc4 = standard_info(vs, 128, salt, counting(16, 2), alg_rc4);
	EXPECT_EQ(ooxml_opens(as_bytes(rc4), {}, vs).opens, Opens::unknown);
	std::string external = standard_info(vs, 128, salt, counting(16, 2));
	write_le32(external, 12, flag_cryptoapi | flag_aes | flag_external);
	EXPECT_EQ(ooxml_opens(as_bytes(external), {}, vs).opens, Opens::unknown);
	std::string other_hash = standard_info(vs, 128, salt, counting(16, 2));
	write_le32(other_hash, 24, 0x800C);
	EXPECT_EQ(ooxml_opens(as_bytes(other_hash), {}, vs).opens, Opens::unknown);
	// Extensible encryption and unknown versions.
	for (std::uint16_t minor : {std::uint16_t{3}, std::uint16_t{1}, std::uint16_t{5}}) {
		std::string v = standard_info(vs, 128, salt, counting(16, 2));
		write_le16(v, 2, minor);
		EXPECT_EQ(ooxml_opens(as_bytes(v), {}, vs).opens, Opens::unknown) << minor;
	}
	// CryptoAPI with AES, or a key over 128 bits, and unknown FILEPASS types.
	std::string aes = cryptoapi_filepass(vs);
	write_le32(aes, 2 + 12 + 8, alg_aes128);
	EXPECT_EQ(xls_filepass_opens(as_bytes(aes), false, vs), Opens::unknown);
	std::string wide = cryptoapi_filepass(vs);
	write_le32(wide, 2 + 12 + 16, 136);
	EXPECT_EQ(xls_filepass_opens(as_bytes(wide), false, vs), Opens::unknown);
	std::string type2 = xor_filepass(vs);
	write_le16(type2, 0, 2);
	EXPECT_EQ(xls_filepass_opens(as_bytes(type2), false, vs), Opens::unknown);
	EXPECT_EQ(xls_password_need(as_bytes(type2), false).need, PasswordNeed::unknown);
	// A record other than the crypt session.
	std::string record = crypt_session(cryptoapi_header(vs, 128, salt, counting(16, 2)));
	write_le16(record, 2, 0x0FF5);
	EXPECT_EQ(ppt_crypt_session_opens(as_bytes(record), vs), Opens::unknown);
}

// Sizes inside a header that point past its end.
TEST(Damaged, SizesPastTheEnd)
{
	const std::u16string_view vs = excel_default_password.utf16;
	std::string f = cryptoapi_filepass(vs);
	for (std::uint32_t size : {0u, 31u, 0xFFFFFFFFu, 0xFFFFFFF0u, static_cast<std::uint32_t>(f.size())}) {
		std::string g = f;
		write_le32(g, 2 + 8, size);
		EXPECT_EQ(xls_filepass_opens(as_bytes(g), false, vs), Opens::unknown) << size;
	}
	std::string salt_size = f;
	write_le32(salt_size, 2 + 12 + le32(reinterpret_cast<const unsigned char *>(f.data()) + 10), 0x20);
	EXPECT_EQ(xls_filepass_opens(as_bytes(salt_size), false, vs), Opens::unknown);
	// A record length longer than the bytes, and shorter than the header.
	std::string c = crypt_session(cryptoapi_header(powerpoint_default_password.utf16, 128,
						       counting(16, 1), counting(16, 2)));
	write_le32(c, 4, 0xFFFFFFFF);
	EXPECT_EQ(ppt_password_need(as_bytes(c)).need, PasswordNeed::default_password);
	write_le32(c, 4, 40);
	EXPECT_EQ(ppt_password_need(as_bytes(c)).need, PasswordNeed::unknown);
}

TEST(AgileXml, ScanOfTagsAndAttributes)
{
	AgileParams p;
	const std::string info = agile_info(u"x", p);
	const auto a = read_agile_info(as_bytes(info));
	ASSERT_TRUE(a);
	EXPECT_EQ(a->spin_count, 1000u);
	EXPECT_EQ(a->password.hash_algorithm, "SHA512");
	EXPECT_EQ(a->key_data.salt, std::vector<unsigned char>(p.key_salt.begin(), p.key_salt.end()));
	EXPECT_EQ(a->encrypted_key_value.size(), 32u);

	const std::string head = info.substr(0, 8);
	auto read = [&](const std::string &xml) { return read_agile_info(as_bytes(head + xml)); };
	const std::string key_data = "<keyData saltSize=\"1\" blockSize=\"16\" keyBits=\"128\" hashSize=\"20\" "
				     "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" "
				     "hashAlgorithm=\"SHA1\" saltValue=\"QQ==\"/>";
	const std::string key = "<p:encryptedKey spinCount='7' saltSize='2' blockSize='16' keyBits='128' "
				"hashSize='20' cipherAlgorithm='AES' cipherChaining='ChainingModeCBC' "
				"hashAlgorithm='SHA1' saltValue='QUI=' encryptedVerifierHashInput='QUJD' "
				"encryptedVerifierHashValue='' encryptedKeyValue='QUJDRA'/>";
	// Prefixes, single quotes, comments, other key encryptors before it.
	const auto ok = read("<!-- <keyData> --><e:encryption><e:" + key_data.substr(1) +
			     "<c:encryptedKey certVerifier='x'/>" + key + "</e:encryption>");
	ASSERT_TRUE(ok);
	EXPECT_EQ(ok->spin_count, 7u);
	EXPECT_EQ(std::string(ok->key_data.salt.begin(), ok->key_data.salt.end()), "A");
	EXPECT_EQ(std::string(ok->password.salt.begin(), ok->password.salt.end()), "AB");
	EXPECT_EQ(std::string(ok->encrypted_verifier_hash_input.begin(), ok->encrypted_verifier_hash_input.end()),
		  "ABC");
	EXPECT_TRUE(ok->encrypted_verifier_hash_value.empty());
	EXPECT_EQ(std::string(ok->encrypted_key_value.begin(), ok->encrypted_key_value.end()), "ABCD");

	const std::string broken[] = {
		"",
		key_data,
		key,
		key_data + key.substr(0, key.size() - 3),
		key_data + "<p:encryptedKey spinCount='7'/>",
		key_data + key.substr(0, key.find("QUI=")) + "QU!=" + key.substr(key.find("QUI=") + 4),
		key_data + key.substr(0, key.find("QUI=")) + "Q===" + key.substr(key.find("QUI=") + 4),
		key_data + "<!-- " + key,
		key_data + "<p:encryptedKey spinCount='7 " + key.substr(30),
		"<keyData saltSize=16" + key_data.substr(22) + key,
	};
	for (const std::string &xml : broken)
		EXPECT_FALSE(read(xml)) << xml;
	// Too many attributes on one tag end the scan.
	std::string many = "<keyData";
	for (std::size_t k = 0; k <= agile_max_attributes; ++k)
		many += " a" + std::to_string(k) + "='1'";
	EXPECT_FALSE(read(many + "/>" + key_data + key));
	EXPECT_TRUE(read(key_data + key));
}

TEST(PackageContent, PartNames)
{
	using C = PackageContent;
	EXPECT_EQ(package_content(as_bytes(zip_head({"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"}))),
		  C::workbook);
	EXPECT_EQ(package_content(as_bytes(zip_head({"word/document.xml", "xl/x"}))), C::not_workbook);
	EXPECT_EQ(package_content(as_bytes(zip_head({"ppt/presentation.xml"}))), C::not_workbook);
	EXPECT_EQ(package_content(as_bytes(zip_head({"_rels/.rels", "docProps/app.xml"}))), C::cannot_tell);
	EXPECT_EQ(package_content(as_bytes(zip_head({"xlsx/a"}))), C::cannot_tell);
	EXPECT_EQ(package_content(as_bytes(std::string("\xD0\xCF\x11\xE0", 4) + std::string(100, '\0'))),
		  C::cannot_tell);
	// A name cut by the end of the bytes.
	const std::string cut = zip_head({"_rels/.rels", "xl/workbook.xml"});
	EXPECT_EQ(package_content(as_bytes(cut.substr(0, cut.size() - 10))), C::cannot_tell);
	EXPECT_EQ(package_content(as_bytes(cut.substr(0, cut.size() - 4))), C::workbook);
	// Sizes after the data: the next entry is found by its signature.
	std::string described = zip_head({"_rels/.rels"});
	write_le16(described, 6, 0x08);
	write_le32(described, 18, 0);
	EXPECT_EQ(package_content(as_bytes(described + zip_head({"xl/workbook.xml"}))), C::workbook);
	// A compressed size past the end, or of ZIP64.
	std::string far = zip_head({"_rels/.rels", "xl/workbook.xml"});
	write_le32(far, 18, 0xFFFFFFFF);
	EXPECT_EQ(package_content(as_bytes(far)), C::cannot_tell);
	write_le32(far, 18, 0x7FFFFFFF);
	EXPECT_EQ(package_content(as_bytes(far)), C::cannot_tell);
}

} // namespace
