// The PDF verdict's answer for the handlers other than the standard one
// and for standard values that the check cannot use.
#include "formats/core/kinds.h"
#include "pdf_fixtures.h"
#include "pdf_verdict_on.h"
#include "pdf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using Password = Classification::Password;
using Verdict = Classification::Verdict;

// A document with the given encryption dictionary, as object 9.
std::string document(const std::string &dict)
{
	PdfWriter w;
	pdf_pages(w);
	w.object(9, dict);
	w.end_section("/Root 1 0 R /Encrypt 9 0 R /ID [<00112233445566778899aabbccddeeff> <00>]");
	return w.bytes;
}

// Public-key handlers need a recipient's key: required. Other handlers,
// and standard ones the check cannot use, are unknown.
TEST(PdfVerdict, OtherHandlersAndUnusableValues)
{
	const std::string recipients = "/Recipients [<3082025906092a864886f70d010703a0>]";
	const struct {
		std::string dict;
		const char *kind;
		Password password;
	} cases[] = {
	    {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /CF << /DefaultCryptFilter "
	     "<< /CFM /AESV2 /Length 16 " +
		 recipients + " >> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>",
	     "pdf-pubsec", Password::key},
	    {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 /Length 128 " + recipients + " >>",
	     "pdf-pubsec", Password::key},
	    {"<< /Filter /FooSec /V 2 /Length 128 /R 3 /O <" + std::string(64, '0') + "> /U <" +
		 std::string(64, '0') + "> /P -4 >>",
	     "pdf-unknown", Password::unknown},
	    {"<< /Filter /Standard /V 7 /R 7 >>", "pdf-unknown", Password::unknown},
	    // A standard handler without /O and /U.
	    {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 >>", "pdf-rc4-128", Password::unknown},
	    // Strings of the right sizes that are no encryption of anything.
	    {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" + std::string(64, '1') +
		 "> /U <" + std::string(64, '2') + "> >>",
	     "pdf-rc4-128", Password::required},
	    {"<< /Filter /Standard /V 5 /R 6 /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> /StmF "
	     "/StdCF /StrF /StdCF /P -4 /O <" +
		 std::string(96, '1') + "> /U <" + std::string(96, '2') + "> >>",
	     "pdf-aes-256", Password::required},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.dict);
		const Classification got = pdf_verdict_on(document(c.dict));
		ASSERT_EQ(got.verdict, Verdict::encrypted);
		EXPECT_STREQ(got.kind, c.kind);
		EXPECT_EQ(got.password, c.password);
		EXPECT_EQ(got.default_password, nullptr);
	}
	// Regular and damaged files pass as classify_pdf gives them.
	PdfWriter w;
	pdf_pages(w);
	w.end_section("/Root 1 0 R");
	EXPECT_EQ(pdf_verdict_on(w.bytes).verdict, Verdict::regular);
	EXPECT_EQ(pdf_verdict_on("%PDF-1.7\nnothing").verdict, Verdict::error);
}

// A kind not told is one whose viewers' behaviour is not known: no row of
// the table whose name says "unknown" gives a password tried by itself.
TEST(PdfVerdict, NoUnknownKindHasADefaultPassword)
{
	int unknown = 0;
	for (const EncryptionKind &k : encryption_kinds) {
		if (!std::string_view(k.name).ends_with("-unknown"))
			continue;
		++unknown;
		EXPECT_EQ(k.default_password, nullptr) << k.name;
	}
	EXPECT_GT(unknown, 0);
}

// qpdf's output that the empty user password opens, its crypt filter's
// method made one no viewer names: the empty password still matches /U,
// yet the kind is not told, and neither is whether it opens.
TEST(PdfVerdict, AnUnknownKindNeverOpensWithoutAPassword)
{
	std::string f = fixture("aes-128-owner-qpdf.pdf");
	ASSERT_EQ(pdf_verdict_on(f).password, Password::default_password);
	const std::size_t at = f.find("/CFM /AESV2");
	ASSERT_NE(at, std::string::npos);
	for (const char *method : {"/CFM /None ", "/CFM /AESV9"}) {
		SCOPED_TRACE(method);
		f.replace(at, 11, method);
		const Classification got = pdf_verdict_on(f);
		ASSERT_EQ(got.verdict, Verdict::encrypted);
		EXPECT_STREQ(got.kind, "pdf-unknown");
		EXPECT_EQ(got.password, Password::unknown);
		EXPECT_EQ(got.default_password, nullptr);
	}
}

} // namespace
