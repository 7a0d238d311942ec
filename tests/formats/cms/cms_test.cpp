// The CMS and S/MIME reader and verdict: OpenSSL's messages and mail of
// every kind (tests/data/cms), and damage that is never regular.
#include "failing_source.h"
#include "pdf_fixtures.h"
#include "verdict_said.h"

#include "formats/cms/reader.h"
#include "formats/core/extensions.h"
#include "formats/format_table.h"
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Verdict = Classification::Verdict;

std::string fixture(const std::string &name)
{
	return slurp(std::string(ENCCHECK_DATA) + "/cms/" + name);
}

TEST(Cms, OpenSslMessagesAndMail)
{
	const struct {
		const char *file;
		const char *verdict;
	} cases[] = {
	    {"enveloped.p7m", "encrypted cms-enveloped key"},
	    {"enveloped-pem.p7m", "encrypted cms-enveloped key"},
	    {"enveloped-ber.p7m", "encrypted cms-enveloped key"},
	    {"password.p7m", "encrypted cms-enveloped required"},
	    {"signed.p7m", "regular"},
	    {"encrypted.eml", "encrypted cms-enveloped key"},
	    {"signed.eml", "regular"},
	    {"opaque-signed.eml", "regular"},
	    {"signed-then-encrypted.eml", "encrypted cms-enveloped key"},
	    {"encrypted-then-signed.eml", "encrypted cms-enveloped key"},
	    {"plain.eml", "regular"},
	};
	for (const auto &k : cases)
		EXPECT_EQ(told(fixture(k.file), k.file), k.verdict) << k.file;
}

// Enveloped data cut anywhere, mail cut anywhere (signed mail too: its
// parts may be lost), or mail whose body is spoilt, is an error or none of
// the formats, never regular.
TEST(Cms, DamageIsNeverRegular)
{
	for (const char *file : {"enveloped.p7m", "enveloped-ber.p7m", "password.p7m", "enveloped-pem.p7m", "encrypted.eml",
				 "signed-then-encrypted.eml", "encrypted-then-signed.eml", "signed.eml"}) {
		const std::string f = fixture(file);
		// Line ends after the last line lost take nothing from it.
		const std::size_t whole = f.find_last_not_of("\r\n") + 1;
		for (std::size_t n = 1; n < whole; ++n) {
			const std::string got = told(f.substr(0, n), file);
			EXPECT_TRUE(got.starts_with("error: ") || got.starts_with("encrypted ") ||
				    got.starts_with("unrecognized: "))
			    << file << " cut to " << n << ": " << got;
		}
	}
	std::string spoilt = fixture("encrypted.eml");
	const std::size_t body = spoilt.find("\n\n");
	ASSERT_NE(body, std::string::npos);
	spoilt[body + 10] = '*';
	EXPECT_EQ(told(spoilt, "e.eml"), "error: damaged CMS message: its body holds a byte that is no radix-64");
}

TEST(Cms, AFailedReadIsThatReadsError)
{
	std::string big = fixture("encrypted.eml");
	// Larger than classify reads at once: mail that came a long way.
	std::string received;
	for (int k = 0; k < 400; ++k)
		received += "Received: from relay" + std::to_string(k) + ".example.org by mx.example.org\n";
	big.insert(0, received);
	MemorySource counting(big);
	ASSERT_EQ(told(classify(counting, "b.eml")), "encrypted cms-enveloped key");
	for (int k = 1; k <= counting.reads(); ++k) {
		FailingSource src(big, k, EIO);
		EXPECT_EQ(told(classify(src, "b.eml")), "error: " + error_text(EIO)) << "read " << k;
	}
}

TEST(Cms, Signatures)
{
	const auto is = [](const std::string &s) {
		return is_cms_signature(reinterpret_cast<const unsigned char *>(s.data()), s.size());
	};
	EXPECT_TRUE(is(fixture("enveloped.p7m")));
	EXPECT_TRUE(is(fixture("enveloped-pem.p7m")));
	EXPECT_TRUE(is(fixture("plain.eml")));
	// Text of fewer header-like lines than mail has is none.
	EXPECT_FALSE(is("Name: value\n\nbody\n"));
	EXPECT_FALSE(is("Name: value\nnot a header\nOther: more\n"));
	// A DER SEQUENCE of another OID: an X.509 certificate's.
	EXPECT_FALSE(is(std::string("\x30\x82\x01\x0a\x30\x82\x01\x00\x06\x03\x55\x04\x03", 13)));
	// Headers without a MIME-Version are no mail read here.
	EXPECT_EQ(told("Name: value\nOther: more\nThird: one\n\nbody\n", "n.eml"),
		  std::string("unrecognized: ") + unrecognized_format);
}

} // namespace
