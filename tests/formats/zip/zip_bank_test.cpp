// The bank's check of ZIP packages and OpenDocument on what the verdict's own
// walk found: the same answers as when the check finds its entry itself, and
// an entry that holds a check's bytes.
#include "bank_fixtures.h"
#include "zip_writer.h"

#include "formats/core/kinds.h"
#include "formats/zip/bank.h"
#include "formats/zip/encrypted_entry.h"
#include "formats/zip/verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const unsigned char *head_of(const std::string &f)
{
	return reinterpret_cast<const unsigned char *>(f.data());
}

// What the verdict's walk keeps for the bank, of the package `f` read whole.
ZipBankFindings verdict_findings(const std::string &f, Classification *c)
{
	MemorySource src(f);
	ZipReader zip(src, head_of(f), f.size());
	ZipBankFindings found;
	*c = classify_zip(zip, head_of(f), f.size(), &found);
	return found;
}

// Encrypted entries of 0, 12 (an empty file's header alone), 40 and 13
// bytes stored: the entry whose CRC can confirm a password is the 13-byte
// one, whoever walks the directory.
TEST(ZipBank, TheEntryTriedIsTheSmallestThatHoldsACheck)
{
	for (const bool plain_first : {false, true}) {
		std::vector<ZipEntry> entries;
		if (plain_first)
			entries.emplace_back("a.txt", "plain");
		entries.emplace_back("empty", "", false, false, true);
		entries.emplace_back("header", std::string(12, 'h'), false, false, true);
		entries.emplace_back("big", std::string(40, 'x'), false, false, true);
		entries.emplace_back("small", std::string(13, 'y'), false, false, true);
		const std::string f = zip_package(entries);
		SCOPED_TRACE(plain_first ? "a plain entry first" : "the empty entry first");

		Classification c;
		const ZipBankFindings found = verdict_findings(f, &c);
		EXPECT_EQ(c.kind, std::string_view(kind::zip));
		EXPECT_TRUE(found.walked);
		EXPECT_TRUE(found.has_entry);
		EXPECT_EQ(found.name, "small");

		MemorySource src(f);
		ZipReader zip(src, head_of(f), f.size());
		ZipEncryptedEntry e;
		bool any = false;
		Status failure;
		ASSERT_TRUE(smallest_encrypted_entry(zip, src, &e, &any, &failure)) << failure.text();
		EXPECT_TRUE(any);
		EXPECT_EQ(e.entry.compressed_size, 13u);
	}
}

// The bank's answer over the verdict's findings is the one it gives finding
// its entry and manifest itself, for every fixture of a real tool.
// An archive whose only encrypted entry is an empty file's 12-byte header:
// a check byte alone matches one wrong password in 256, and a bank of 2,000
// wrong ones holds some, so no password of the bank is said to open it.
TEST(ZipBank, AnEntryOfNoDataIsNeverTried)
{
	std::string words;
	for (int k = 0; k < 2000; ++k)
		words += "wrong-" + std::to_string(k) + "\n";
	const std::string f = zip_package({ZipEntry("empty", std::string(12, 'h'), false, false, true)});
	Classification c;
	const ZipBankFindings found = verdict_findings(f, &c);
	EXPECT_TRUE(found.walked);
	EXPECT_FALSE(found.has_entry);
	MemorySource src(f);
	const Classification tried = zip_with_bank(src, head_of(f), f.size(),
						   with_password(c, Classification::Password::required),
						   bank_of(words));
	EXPECT_EQ(tried.password, Classification::Password::required);
}

TEST(ZipBank, FindingsGiveTheAnswerOfTheCheckAlone)
{
	for (const char *name : {"zip-trad-stored.zip", "zip-trad-deflated.zip", "zip-trad-7z.zip",
				 "zip-aes128.zip", "zip-aes256.zip", "zip-aes-outside.zip", "odf-aes.odt",
				 "odf-blowfish.odt", "odf-outside.odt"}) {
		SCOPED_TRACE(name);
		const std::string f = bank_file(name);
		Classification c;
		const ZipBankFindings found = verdict_findings(f, &c);
		c = with_password(c, Classification::Password::required);
		ASSERT_EQ(c.verdict, Classification::Verdict::encrypted) << c.reason;

		MemorySource src(f);
		ZipReader zip(src, head_of(f), f.size());
		const Classification via_findings = zip_with_bank(zip, src, c, found, fixture_bank());
		MemorySource alone_src(f);
		const Classification alone = zip_with_bank(alone_src, head_of(f), f.size(), c, fixture_bank());
		// The fixtures' passwords are in the bank but for those made
		// with one outside it.
		const bool outside = std::string_view(name).find("outside") != std::string_view::npos;
		EXPECT_EQ(via_findings.password, outside ? Classification::Password::required
							 : Classification::Password::known);
		EXPECT_EQ(via_findings.password, alone.password);
		EXPECT_EQ(via_findings.password_line, alone.password_line);
		if (c.kind == std::string_view(kind::odf)) {
			EXPECT_TRUE(found.manifest.has_value());
		}
	}
}

} // namespace
