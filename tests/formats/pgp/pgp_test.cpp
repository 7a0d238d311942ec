// The OpenPGP reader and verdict: GnuPG's messages of every kind (tests/data/
// pgp), what their names cannot change, and damage that is never regular.
#include "failing_source.h"
#include "pdf_fixtures.h"
#include "verdict_said.h"

#include "formats/core/extensions.h"
#include "formats/format_table.h"
#include "formats/pgp/reader.h"
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Verdict = Classification::Verdict;
using Password = Classification::Password;

std::string fixture(const std::string &name)
{
	return slurp(std::string(ENCCHECK_DATA) + "/pgp/" + name);
}

TEST(Pgp, GnuPgMessages)
{
	const struct {
		const char *file;
		const char *verdict;
	} cases[] = {
	    {"symmetric.gpg", "encrypted pgp-symmetric required"},
	    {"symmetric.asc", "encrypted pgp-symmetric required"},
	    {"public-key.gpg", "encrypted pgp-public-key key"},
	    {"public-key.asc", "encrypted pgp-public-key key"},
	    // A passphrase opens it as well as the key.
	    {"both.gpg", "encrypted pgp-symmetric required"},
	    {"signed.gpg", "regular"},
	    {"clearsigned.asc", "regular"},
	    {"detached.sig", "regular"},
	    {"stored.gpg", "regular"},
	    {"public-key-block.asc", "regular"},
	};
	for (const auto &k : cases)
		EXPECT_EQ(told(fixture(k.file), k.file), k.verdict) << k.file;
}

// The packets decide, never the name; only a message that opens with
// literal or compressed data, whose first bytes prove little, needs a name
// that says OpenPGP.
TEST(Pgp, TheNameSaysNothingOfTheKind)
{
	EXPECT_EQ(told(fixture("public-key.gpg"), "to-a-passphrase.gpg"), "encrypted pgp-public-key key");
	EXPECT_EQ(told(fixture("symmetric.gpg"), "report.dat"), "encrypted pgp-symmetric required");
	EXPECT_EQ(told(fixture("stored.gpg"), "x.PGP"), "regular");
	EXPECT_EQ(told(fixture("stored.gpg"), "x.bin"), std::string("unrecognized: ") + unrecognized_format);
}

// An encrypted message cut anywhere before its encrypted data's first byte
// past the header, or its armour spoilt, is an error or none of the
// formats, never regular; cut within the data it is still encrypted.
TEST(Pgp, DamageIsNeverRegular)
{
	for (const char *file : {"symmetric.gpg", "public-key.gpg", "both.gpg", "symmetric.asc", "public-key.asc"}) {
		const std::string f = fixture(file);
		for (std::size_t n = 1; n < f.size(); ++n) {
			const std::string got = told(f.substr(0, n), file);
			EXPECT_TRUE(got.starts_with("error: ") || got.starts_with("encrypted ") ||
				    got.starts_with("unrecognized: "))
			    << file << " cut to " << n << ": " << got;
		}
	}
	std::string spoilt = fixture("symmetric.asc");
	const std::size_t body = spoilt.find("\n\n");
	ASSERT_NE(body, std::string::npos);
	spoilt[body + 3] = '*';
	EXPECT_EQ(told(spoilt, "s.asc"), "error: damaged OpenPGP message: its armour holds a byte that is no radix-64");
	// Session keys that no encrypted data follow: GnuPG's packet is of the
	// old format, its length in the two bytes after the tag.
	const std::string f = fixture("public-key.gpg");
	ASSERT_EQ(static_cast<unsigned char>(f[0]), 0x85);
	const std::size_t first = 3 + (static_cast<std::size_t>(static_cast<unsigned char>(f[1])) << 8) +
				  static_cast<unsigned char>(f[2]);
	EXPECT_EQ(told(f.substr(0, first), "k.gpg"), "error: damaged OpenPGP message: it ends before its content");
}

// Every read the check makes, failed, is that read's error.
TEST(Pgp, AFailedReadIsThatReadsError)
{
	std::string big = fixture("public-key.asc");
	// Past what classify reads at once, so that the reader reads too.
	big.insert(big.find("\n\n") + 2, std::string(20000, '\n'));
	MemorySource counting(big);
	ASSERT_EQ(told(classify(counting, "b.asc")), "encrypted pgp-public-key key");
	for (int k = 1; k <= counting.reads(); ++k) {
		FailingSource src(big, k, EIO);
		EXPECT_EQ(told(classify(src, "b.asc")), "error: " + error_text(EIO)) << "read " << k;
	}
}

TEST(Pgp, Signatures)
{
	const auto is = [](const std::string &s) {
		return is_pgp_signature(reinterpret_cast<const unsigned char *>(s.data()), s.size());
	};
	EXPECT_TRUE(is(fixture("symmetric.gpg")));
	EXPECT_TRUE(is("\xEF\xBB\xBF\r\n-----BEGIN PGP MESSAGE-----\r\n"));
	EXPECT_FALSE(is("-----BEGIN PGP PRIVATE KEY BLOCK-----\n"));
	EXPECT_FALSE(is("-----BEGIN PGP MESSAGE-----"));
	EXPECT_FALSE(is("%PDF-1.7\n"));
	// A public-key session key packet of a version that none has.
	EXPECT_FALSE(is(std::string("\x84\x0c\x09", 3) + std::string(12, 'x')));
}

} // namespace
