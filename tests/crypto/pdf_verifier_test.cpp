// The check of a PDF's empty user password: every encrypted fixture of
// tests/data/pdf against qpdf's --requires-password, with its open password
// "enccheck" as the proof that each revision's check works (revision 5 has
// no owner-only fixture); what each stored value adds to the check; values
// it cannot use.
#include "crypto/pdf_verifier.h"
#include "formats/core/byte_source.h"
#include "formats/pdf/security.h"
#include "pdf_fixtures.h"
#include "pdf_verdict_on.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Password = Classification::Password;
using Verdict = Classification::Verdict;

constexpr std::size_t head_bytes = 4096;

crypto::Bytes bytes_of(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// The security values of a fixture, their strings kept alive beside the
// spans that point into them.
struct Stored {
	PdfSecurity s;
	PdfStandardValues values() const
	{
		PdfStandardValues v;
		v.r = s.r;
		v.key_bits = s.key_bits;
		v.o = bytes_of(s.o);
		v.u = bytes_of(s.u);
		v.p = s.p;
		v.encrypt_metadata = s.encrypt_metadata;
		v.id0 = bytes_of(s.id0);
		return v;
	}
};

Stored stored(const std::string &f)
{
	MemorySource src(f);
	Stored out;
	const Classification c =
	    classify_pdf(src, reinterpret_cast<const unsigned char *>(f.data()),
			 std::min(f.size(), head_bytes), &out.s);
	EXPECT_EQ(c.verdict, Verdict::encrypted);
	return out;
}

Opens opens(const PdfStandardValues &v, const std::string &password)
{
	return pdf_user_password_opens(v, bytes_of(password));
}

TEST(PdfPasswordFixtures, AgreeWithQpdfOnNeedingAPassword)
{
	int encrypted = 0, owner_only = 0;
	for (const FixtureRow &row : fixture_rows()) {
		if (row.encrypted != "yes")
			continue;
		SCOPED_TRACE(row.file);
		++encrypted;
		const bool needs = row.requires_password == "yes";
		ASSERT_TRUE(needs || row.requires_password == "no") << row.requires_password;
		owner_only += needs ? 0 : 1;
		const std::string f = fixture(row.file);
		const Stored st = stored(f);
		const PdfStandardValues v = st.values();

		const PasswordAnswer a = pdf_password_need(v);
		EXPECT_EQ(a.need, needs ? PasswordNeed::required : PasswordNeed::default_password);
		EXPECT_EQ(a.password, "");
		EXPECT_EQ(opens(v, ""), needs ? Opens::no : Opens::yes);
		// "enccheck" is the open password of the one and the owner
		// password, not a user password, of the other.
		EXPECT_EQ(opens(v, "enccheck"), needs ? Opens::yes : Opens::no);
		EXPECT_EQ(opens(v, "enccheck!"), Opens::no);

		const Classification c = pdf_verdict_on(f);
		EXPECT_EQ(c.verdict, Verdict::encrypted);
		EXPECT_EQ(c.password, needs ? Password::required : Password::default_password);
		if (needs)
			EXPECT_EQ(c.default_password, nullptr);
		else
			EXPECT_STREQ(c.default_password, "");
	}
	EXPECT_GE(encrypted, 17);
	EXPECT_GE(owner_only, 6);
}

// Each value the key or the check hashes changes the answer when it
// changes; /EncryptMetadata only from revision 4, the key's length only
// from revision 3.
TEST(PdfPassword, EachStoredValueCounts)
{
	const struct {
		const char *file;
		const char *password;
	} cases[] = {
	    {"rc4-40-owner-qpdf.pdf", ""},	   {"rc4-40-user-gs.pdf", "enccheck"},
	    {"rc4-128-owner-qpdf.pdf", ""},   {"rc4-128-r4-qpdf.pdf", "enccheck"},
	    {"aes-128-owner-qpdf.pdf", ""},   {"owner-lo.pdf", ""},
	    {"aes-256-r5-qpdf.pdf", "enccheck"}, {"aes-256-owner-qpdf.pdf", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		const Stored st = stored(fixture(c.file));
		const PdfStandardValues v = st.values();
		ASSERT_EQ(opens(v, c.password), Opens::yes);
		// /U with one byte flipped at `at`, checked again.
		auto u_changed = [&](std::size_t at) {
			std::string u = st.s.u;
			u[at] = static_cast<char>(u[at] ^ 1);
			PdfStandardValues w = v;
			w.u = bytes_of(u);
			return opens(w, c.password);
		};
		EXPECT_EQ(u_changed(0), Opens::no);
		if (v.r >= 5) {
			// The validation salt.
			EXPECT_EQ(u_changed(32), Opens::no);
			// The key salt and /O play no part in the user check.
			EXPECT_EQ(u_changed(40), Opens::yes);
			continue;
		}
		std::string o = st.s.o, id = st.s.id0;
		o[5] = static_cast<char>(o[5] ^ 1);
		id[0] = static_cast<char>(id[0] ^ 1);
		PdfStandardValues w = v;
		w.o = bytes_of(o);
		EXPECT_EQ(opens(w, c.password), Opens::no) << "/O";
		w = v;
		w.id0 = bytes_of(id);
		EXPECT_EQ(opens(w, c.password), Opens::no) << "/ID";
		w = v;
		w.p ^= 4;
		EXPECT_EQ(opens(w, c.password), Opens::no) << "/P";
		w = v;
		w.encrypt_metadata = !w.encrypt_metadata;
		EXPECT_EQ(opens(w, c.password), v.r >= 4 ? Opens::no : Opens::yes) << "/EncryptMetadata";
		if (v.r == 2) {
			// Only the first 16 bytes of /U are checked from revision 3.
			EXPECT_EQ(u_changed(31), Opens::no);
		}
	}
	// The key of revision 3 and 4 hashes /U's first 16 bytes only.
	const Stored st = stored(fixture("rc4-128-owner-qpdf.pdf"));
	std::string u = st.s.u;
	u[31] = static_cast<char>(u[31] ^ 1);
	PdfStandardValues w = st.values();
	w.u = bytes_of(u);
	EXPECT_EQ(opens(w, ""), Opens::yes);
}

// A password is padded with, and cut to 32 bytes before, the padding
// string: the padding string itself, with or without more bytes after it,
// is the empty password.
TEST(PdfPassword, PasswordsArePaddedAndCutTo32Bytes)
{
	const std::string padding("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
				  "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
				  32);
	for (const char *file : {"rc4-40-owner-qpdf.pdf", "aes-128-owner-qpdf.pdf"}) {
		SCOPED_TRACE(file);
		const Stored st = stored(fixture(file));
		EXPECT_EQ(opens(st.values(), padding), Opens::yes);
		EXPECT_EQ(opens(st.values(), padding + "more"), Opens::yes);
		// Padded with the string's first byte where its last stood.
		EXPECT_EQ(opens(st.values(), padding.substr(0, 31)), Opens::no);
		EXPECT_EQ(opens(st.values(), padding.substr(1)), Opens::no);
	}
	// "enccheck" and the padding's first 24 bytes are "enccheck" padded.
	const Stored user = stored(fixture("rc4-128-user-qpdf.pdf"));
	EXPECT_EQ(opens(user.values(), "enccheck" + padding.substr(0, 24)), Opens::yes);
	EXPECT_EQ(opens(user.values(), "enccheck" + padding.substr(0, 24) + "x"), Opens::yes);
	// From revision 5 the password is not padded.
	const Stored r5 = stored(fixture("aes-256-r5-qpdf.pdf"));
	EXPECT_EQ(opens(r5.values(), "enccheck" + padding.substr(0, 24)), Opens::no);
}

// Values the check cannot use answer unknown, not required.
TEST(PdfPassword, ValuesTheCheckCannotUseAreUnknown)
{
	const Stored rc4 = stored(fixture("rc4-128-owner-qpdf.pdf"));
	const Stored aes = stored(fixture("aes-256-owner-qpdf.pdf"));
	const std::string short_string(31, 'x'), long_string(33, 'x'), u47 = aes.s.u.substr(0, 47);
	std::vector<PdfStandardValues> cases;
	for (long long r : {0, 1, 7, -3}) {
		PdfStandardValues v = rc4.values();
		v.r = r;
		cases.push_back(v);
	}
	for (const std::string *s : {&short_string, &long_string}) {
		PdfStandardValues v = rc4.values();
		v.o = bytes_of(*s);
		cases.push_back(v);
		v = rc4.values();
		v.u = bytes_of(*s);
		cases.push_back(v);
	}
	PdfStandardValues v = aes.values();
	v.u = bytes_of(u47);
	cases.push_back(v);
	v.r = 5;
	cases.push_back(v);
	for (std::size_t k = 0; k < cases.size(); ++k) {
		SCOPED_TRACE(k);
		EXPECT_EQ(pdf_password_need(cases[k]).need, PasswordNeed::unknown);
	}
	// The same strings of the right sizes settle it.
	EXPECT_EQ(pdf_password_need(rc4.values()).need, PasswordNeed::default_password);
	EXPECT_EQ(pdf_password_need(aes.values()).need, PasswordNeed::default_password);
}

// The key length the file states decides alone; 128 and 40 bits, which
// viewers take when it is absent or out of range, are tried only then. A
// stated length other than the one /U was made with never opens: qpdf
// needs a password for /Length 56 over a 128-bit /U.
TEST(PdfPassword, KeyLengthsThatViewersFallBackOn)
{
	const Stored owner = stored(fixture("rc4-128-owner-qpdf.pdf"));
	const Stored user = stored(fixture("rc4-128-user-qpdf.pdf"));
	for (long long bits : {128, 0, 32, 41, 136, 256}) {
		SCOPED_TRACE(bits);
		PdfStandardValues o = owner.values(), u = user.values();
		o.key_bits = u.key_bits = bits;
		EXPECT_EQ(opens(o, ""), Opens::yes);
		EXPECT_EQ(opens(u, ""), Opens::no);
		EXPECT_EQ(opens(u, "enccheck"), Opens::yes);
	}
	for (long long bits : {40, 56, 64, 120}) {
		SCOPED_TRACE(bits);
		PdfStandardValues o = owner.values(), u = user.values();
		o.key_bits = u.key_bits = bits;
		EXPECT_EQ(opens(o, ""), Opens::no);
		EXPECT_EQ(opens(u, "enccheck"), Opens::no);
	}
	// Revision 2's key is of 5 bytes whatever the file says.
	const Stored r2 = stored(fixture("rc4-40-owner-qpdf.pdf"));
	PdfStandardValues v = r2.values();
	v.key_bits = 128;
	EXPECT_EQ(opens(v, ""), Opens::yes);
}

// Real files with their key lengths edited in place, and what qpdf 11.3
// --requires-password said of each: they open without a password.
TEST(PdfPasswordFixtures, EditedKeyLengthsAgreeWithQpdf)
{
	const struct {
		const char *file, *what;
		std::vector<std::pair<std::string, std::string>> edits;
	} cases[] = {
	    {"rc4-128-owner-qpdf.pdf", "/V 2 without /Length", {{"/Length 128 ", "            "}}},
	    {"rc4-128-owner-qpdf.pdf", "/V 2 with /Length 136", {{"/Length 128 ", "/Length 136 "}}},
	    {"aes-128-owner-qpdf.pdf", "/V 4 without any /Length",
	     {{"/Length 16 >>", "           >>"},
	      {"/Filter /Standard /Length 128", "/Filter /Standard            "}}},
	    {"aes-128-owner-qpdf.pdf", "/V 4 with /Length 40 and 5",
	     {{"/Length 16 >>", "/Length  5 >>"},
	      {"/Filter /Standard /Length 128", "/Filter /Standard /Length  40"}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string f = fixture(c.file);
		for (const auto &[from, to] : c.edits) {
			const std::size_t at = f.find(from);
			ASSERT_NE(at, std::string::npos) << from;
			f.replace(at, from.size(), to);
		}
		const Classification got = pdf_verdict_on(f);
		EXPECT_EQ(got.verdict, Verdict::encrypted);
		EXPECT_EQ(got.password, Password::default_password);
	}
}

// Real files with their key lengths or /U edited in place (the /U of a
// 40-bit key computed for the file's /O, /P and /ID), and what qpdf 11.3
// --requires-password said of each: the key length the file states
// decides, and the kind says that key.
TEST(PdfPasswordFixtures, StatedKeyLengthDecidesAsQpdfSays)
{
	const std::string u128 = "e2f3973c42794e9184d64b4e27f747170122456a91bae5134273a6db134c87c4";
	const std::string u40 = "47112fa94cf9ad123eb2fc67071df42900000000000000000000000000000000";
	const struct {
		const char *what;
		std::vector<std::pair<std::string, std::string>> edits;
		Password password;
		const char *kind;
	} cases[] = {
	    {"/Length 56 over a 128-bit /U", {{"/Length 128 ", "/Length  56 "}}, Password::required,
	     "pdf-rc4-128"},
	    {"/Length 128 over a 40-bit /U", {{u128, u40}}, Password::required, "pdf-rc4-128"},
	    {"/Length 40 with a 40-bit /U, revision 3",
	     {{u128, u40}, {"/Length 128 ", "/Length  40 "}},
	     Password::default_password,
	     "pdf-rc4-40"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string f = fixture("rc4-128-owner-qpdf.pdf");
		for (const auto &[from, to] : c.edits) {
			const std::size_t at = f.find(from);
			ASSERT_NE(at, std::string::npos) << from;
			f.replace(at, from.size(), to);
		}
		const Classification got = pdf_verdict_on(f);
		EXPECT_EQ(got.verdict, Verdict::encrypted);
		EXPECT_EQ(got.password, c.password);
		EXPECT_STREQ(got.kind, c.kind);
	}
}

// qpdf's 256-bit output, updated so that /CF, the crypt filter, /R and /V
// are objects of their own: qpdf opens it without a password, and so does
// the check, once the values are resolved.
TEST(PdfPasswordFixtures, IndirectValuesAgreeWithQpdf)
{
	const Classification got = pdf_verdict_on(fixture("aes-256-indirect-edited.pdf"));
	EXPECT_EQ(got.verdict, Verdict::encrypted);
	EXPECT_STREQ(got.kind, "pdf-aes-256");
	EXPECT_EQ(got.password, Password::default_password);
}

} // namespace
