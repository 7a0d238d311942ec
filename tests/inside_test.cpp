// Tests of the look inside archives (formats/inside.h): the members of real
// archives made with zip, and each bound on archives made to pass it.
#include "formats/inside.h"
#include "formats/kinds.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Verdict = Classification::Verdict;

const fs::path inside_data = fs::path(ENCCHECK_DOCS).parent_path() / "inside";

std::string read_all(const fs::path &p)
{
	std::ifstream in(p, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

// The verdict of a member of no known format, such as the made-up PDFs here.
const std::string unrecognized = "unrecognized: not a ZIP, compound file, PDF, 7z or RAR archive";

// The options of a run with the default extensions and `limits`.
InsideOptions options_with(InsideLimits limits = {})
{
	InsideOptions o;
	o.limits = limits;
	o.wanted = [](std::string_view name) {
		for (const char *ext : {".pdf", ".xlsx", ".docx", ".doc", ".zip"})
			if (name.ends_with(ext))
				return true;
		return false;
	};
	return o;
}

// A member's record as a line: its names joined by "//", then what it is.
std::string line_of(const MemberCheck &m)
{
	std::string line;
	for (const std::string &n : m.names)
		line += (line.empty() ? "" : "//") + n;
	switch (m.classification.verdict) {
	case Verdict::regular:
		return line + ": regular";
	case Verdict::encrypted:
		return line + ": encrypted (" + m.classification.kind + ")";
	case Verdict::unrecognized:
		return line + ": unrecognized: " + m.classification.reason;
	case Verdict::error:
		break;
	}
	return line + ": error: " + m.classification.reason;
}

// The records of a look inside `bytes`, named `name`, one line each.
std::vector<std::string> lines_inside(const std::string &bytes, const InsideOptions &o,
				      std::string name = "a.zip", std::string *failed = nullptr)
{
	MemorySource src(bytes);
	std::string why;
	std::vector<std::string> lines;
	for (const MemberCheck &m : look_inside(src, name, o, &why))
		lines.push_back(line_of(m));
	if (failed != nullptr)
		*failed = why;
	else
		EXPECT_EQ(why, "");
	return lines;
}

TEST(Inside, RealArchivesGiveEachWantedMemberInTheirOrder)
{
	struct Case {
		const char *file;
		std::vector<std::string> lines;
	} cases[] = {
		{"bundle-zip.zip",
		 {"in/report.pdf: encrypted (pdf-aes-256)", "book.xlsx: encrypted (ooxml-agile)",
		  "plain.docx: regular"}},
		{"nested-zip.zip",
		 {"bundle.zip: regular", "bundle.zip//in/report.pdf: encrypted (pdf-aes-256)",
		  "bundle.zip//book.xlsx: encrypted (ooxml-agile)", "bundle.zip//plain.docx: regular",
		  "old.doc: encrypted (doc-rc4)"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(lines_inside(read_all(inside_data / c.file), options_with()), c.lines) << c.file;
}

TEST(Inside, AMemberIsCheckedWithEveryAnswer)
{
	const std::string bundle = read_all(inside_data / "bundle-zip.zip");
	MemorySource src(bundle);
	std::string failed;
	const std::vector<MemberCheck> got = look_inside(src, "b.zip", options_with(), &failed);
	ASSERT_EQ(got.size(), 3u);
	EXPECT_EQ(got[0].classification.password, Classification::Password::required);
	EXPECT_EQ(got[0].size, fs::file_size(inside_data.parent_path() / "pdf/aes-256-user-qpdf.pdf"));
	EXPECT_EQ(got[1].classification.password, Classification::Password::required);
}

TEST(Inside, AFileOfNoArchiveFormatHasNoMembers)
{
	const std::string zip = zip_package({{"a.pdf", "no signature"}});
	// A ZIP named as a document, and an archive's name on other bytes.
	EXPECT_TRUE(lines_inside(zip, options_with(), "a.docx").empty());
	EXPECT_TRUE(lines_inside("%PDF-1.4 not a zip", options_with(), "a.zip").empty());
	EXPECT_EQ(lines_inside(zip, options_with(), "A.ZIP"), std::vector<std::string>{"a.pdf: " + unrecognized});
}

// Returns `zip` with the method of every entry, in both headers, made `method`.
std::string with_method(std::string zip, std::uint16_t method)
{
	for (const auto &[sig, at] : {std::pair{std::string("PK\3\4"), std::size_t{8}}, {std::string("PK\1\2"), std::size_t{10}}})
		for (std::size_t k = zip.find(sig); k != std::string::npos; k = zip.find(sig, k + 1)) {
			zip[k + at] = static_cast<char>(method & 0xFF);
			zip[k + at + 1] = static_cast<char>(method >> 8);
		}
	return zip;
}

// Returns `zip` with the size unpacked that its central directory states
// of every entry made `size`.
std::string with_stated_size(std::string zip, std::uint32_t size)
{
	for (std::size_t k = zip.find("PK\1\2"); k != std::string::npos; k = zip.find("PK\1\2", k + 1))
		for (std::size_t b = 0; b < 4; ++b)
			zip[k + 24 + b] = static_cast<char>((size >> (8 * b)) & 0xFF);
	return zip;
}

TEST(Inside, EachBoundStopsAtTheMemberPastItAndSaysWhich)
{
	const std::string k1(1000, 'k');
	std::string noise;
	for (int i = 0; i < 3000; ++i)
		noise += static_cast<char>((i * 7919) % 251);
	const std::string inner = zip_package({{"a.pdf", k1}});
	struct Case {
		const char *what;
		std::string zip;
		InsideLimits limits;
		std::vector<std::string> lines;
	} cases[] = {
		{"dense", zip_package({{"z.pdf", std::string(2u << 20, '\0'), true}, {"b.pdf", k1}}), {},
		 {"z.pdf: error: not checked: unpacks to more than 100 times its stored size",
		  "b.pdf: " + unrecognized}},
		{"large", zip_package({{"a.pdf", k1}, {"b.pdf", "x"}}), {.max_member = 999},
		 {"a.pdf: error: too large to look inside: more than 999 bytes", "b.pdf: " + unrecognized}},
		{"a stated size that lies", with_stated_size(zip_package({{"a.pdf", noise, true}}), 10),
		 {.max_member = 2000}, {"a.pdf: error: too large to look inside: more than 2000 bytes"}},
		{"memory held at once", zip_package({{"in.zip", inner}}),
		 {.max_memory = inner.size() + 500},
		 {"in.zip: regular", "in.zip//a.pdf: error: too large to look inside: more than " +
					 std::to_string(inner.size() + 500) + " bytes of members held at once"}},
		{"total", zip_package({{"a.pdf", k1}, {"b.pdf", k1}, {"c.pdf", k1}, {"d.pdf", k1}}),
		 {.max_total = 2500},
		 {"a.pdf: " + unrecognized, "b.pdf: " + unrecognized,
		  "c.pdf: error: not checked: the archive unpacks to more than 2500 bytes in all"}},
		{"checked", zip_package({{"a.pdf", "1"}, {"b.pdf", "2"}, {"c.pdf", "3"}, {"d.pdf", "4"}}),
		 {.max_checked = 2},
		 {"a.pdf: " + unrecognized, "b.pdf: " + unrecognized, "c.pdf: error: not checked: more than 2 members to check"}},
		{"listed", zip_package({{"a.txt", "1"}, {"b.txt", "2"}, {"c.pdf", "3"}}), {.max_listed = 2},
		 {"c.pdf: error: not checked: the archive lists more than 2 members"}},
		{"depth", zip_package({{"x.zip", zip_package({{"y.zip", inner}})}}), {.max_depth = 2},
		 {"x.zip: regular", "x.zip//y.zip: error: not looked inside: archives nested more than 2 deep"}},
		{"method", with_method(zip_package({{"a.pdf", k1}}), 12), {},
		 {"a.pdf: error: member compressed by unsupported method 12"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(lines_inside(c.zip, options_with(c.limits)), c.lines) << c.what;
}

TEST(Inside, BombsStopWithinTheBounds)
{
	// The flat one: one member of 32 MiB of zeros.
	EXPECT_EQ(lines_inside(read_all(inside_data / "flat-bomb-zip.zip"), options_with()),
		  std::vector<std::string>{
		      "zeros.pdf: error: not checked: unpacks to more than 100 times its stored size"});
	// The nested one: 16 archives of 16 of 16 such members, each leaf said.
	const std::vector<std::string> lines =
	    lines_inside(read_all(inside_data / "nested-bomb-zip.zip"), options_with());
	ASSERT_EQ(lines.size(), 16u + 16 * 16 + 16 * 16 * 16);
	EXPECT_EQ(lines[0], "0.zip: regular");
	EXPECT_EQ(lines[1], "0.zip//0.zip: regular");
	EXPECT_EQ(lines[2], "0.zip//0.zip//0.pdf: error: not checked: unpacks to more than 100 times "
			    "its stored size");
	// With a smaller total, the walk stops where the total is passed.
	InsideLimits small;
	small.ratio_grace = std::uint64_t{64} << 20;
	small.max_total = std::uint64_t{40} << 20;
	const std::vector<std::string> cut =
	    lines_inside(read_all(inside_data / "nested-bomb-zip.zip"), options_with(small));
	ASSERT_EQ(cut.size(), 4u);
	EXPECT_EQ(cut[2], "0.zip//0.zip//0.pdf: " + unrecognized);
	EXPECT_EQ(cut[3], "0.zip//0.zip//1.pdf: error: not checked: the archive unpacks to more than 40 "
			  "MiB in all");
}

TEST(Inside, ADamagedNestedArchiveIsItsOwnError)
{
	std::string inner = zip_package({{"a.pdf", "%PDF"}});
	// Its central directory's first entry loses its signature, past the
	// check of its own verdict: classify reads the same directory, so the
	// damage shows there first.
	inner[inner.find("PK\1\2") + 2] = 'X';
	const std::vector<std::string> lines = lines_inside(zip_package({{"in.zip", inner}}), options_with());
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(lines[0].starts_with("in.zip: error: damaged ZIP package")) << lines[0];
}

} // namespace
