// The dispatch over the table of formats: which row's verdict a file's head
// leads to when more than one signature is met in it.
#include "rar_writer.h"
#include "sevenz_writer.h"

#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Verdict = Classification::Verdict;

// A stored member holding a PDF puts "%PDF-" within the first KiB of an
// archive: the archive's signature, at its first byte, decides.
TEST(FormatTable, ASignatureAtTheFirstByteBeatsOneSearchedFor)
{
	// A PDF cut short: read as the file, a damaged one.
	const std::string pdf = "%PDF-1.7\n1 0 obj\n";
	SevenLayout plain;
	plain.header = SevenLayout::Header::plain;
	const struct {
		const char *name;
		std::string bytes;
	} cases[] = {
	    {"a.7z", seven_archive({{"a.pdf", pdf}}, plain)},
	    {"a.rar", rar4_archive({{"a.pdf", pdf}})},
	    {"a.rar", rar5_archive({{"a.pdf", pdf}})},
	};
	for (const auto &k : cases) {
		ASSERT_NE(k.bytes.find("%PDF-"), std::string::npos);
		ASSERT_LT(k.bytes.find("%PDF-"), 1024u);
		MemorySource src(k.bytes);
		const Classification c = classify(src, k.name);
		EXPECT_EQ(c.verdict, Verdict::regular) << k.name << ": " << c.reason;
	}
}

} // namespace
