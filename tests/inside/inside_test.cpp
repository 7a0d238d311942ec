// Tests of the look inside archives (inside/inside.h): the members of real
// archives made with zip and 7z, and each bound on archives made to pass it.
#include "crypto/password_bank.h"
#include "inside/inside.h"
#include "formats/core/extensions.h"
#include "formats/core/kinds.h"
#include "formats/sevenz/members.h"
#include "formats/zip/members.h"
#include "inside/spill_file.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
const std::string unrecognized = std::string("unrecognized: ") + unrecognized_format;

// What the spills of a look saw: how many were opened, the most bytes one
// held, and past how many bytes an append fails (none when 0).
struct SpillStats {
	int opened = 0;
	std::uint64_t most = 0;
	std::uint64_t fail_past = 0;
};

// A MemberSpill over memory that tells `stats` what it held.
class MemorySpill final : public MemberSpill {
public:
	explicit MemorySpill(SpillStats &stats) : stats_(stats) { ++stats_.opened; }
	std::uint64_t size() const override { return bytes_.size(); }
	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		return MemorySource(bytes_).read(offset, buf, n);
	}
	Status append(std::string_view bytes) override
	{
		if (stats_.fail_past != 0 && bytes_.size() + bytes.size() > stats_.fail_past)
			return Status::system_words("disk full");
		bytes_.append(bytes);
		stats_.most = std::max<std::uint64_t>(stats_.most, bytes_.size());
		return {};
	}

private:
	SpillStats &stats_;
	std::string bytes_;
};

// The options of a run with the default extensions and `limits`, whose
// spills are memory counted in `*stats`, or none at all without it.
InsideOptions options_with(InsideLimits limits = {}, SpillStats *stats = nullptr)
{
	InsideOptions o;
	o.limits = limits;
	o.wanted = [](std::string_view name) {
		for (const char *ext : {".pdf", ".xlsx", ".docx", ".doc", ".zip"})
			if (name.ends_with(ext))
				return true;
		return false;
	};
	if (stats != nullptr)
		o.spill = [stats](std::unique_ptr<MemberSpill> *spill) {
			*spill = std::make_unique<MemorySpill>(*stats);
			return Status();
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
				      std::string name = "a.zip", Status *failed = nullptr)
{
	MemorySource src(bytes);
	Status why;
	std::vector<std::string> lines;
	for (const MemberCheck &m : look_inside(src, name, o, &why))
		lines.push_back(line_of(m));
	if (failed != nullptr)
		*failed = why;
	else
		EXPECT_TRUE(why.ok()) << why.text();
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
		{"bundle-7z.7z", {"in/secret.docx: encrypted (ooxml-agile)", "plain.docx: regular"}},
		// Solid: the text file between them decoded on the way, not checked.
		{"solid-7z.7z", {"a.docx: regular", "c.xlsx: encrypted (ooxml-standard)"}},
		// Folders and an empty file, which have no stream, before it.
		{"empty-7z.7z", {"empty.pdf: unrecognized: empty file", "dir/x.docx: regular"}},
		{"nested-7z.7z",
		 {"bundle.zip: regular", "bundle.zip//in/report.pdf: encrypted (pdf-aes-256)",
		  "bundle.zip//book.xlsx: encrypted (ooxml-agile)", "bundle.zip//plain.docx: regular"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(lines_inside(read_all(inside_data / c.file), options_with(), c.file), c.lines) << c.file;
}

TEST(Inside, SevenZipMembersOutOfReachAreErrorsNeverRegular)
{
	struct Case {
		const char *file;
		std::string line;
	} cases[] = {
		{"bcj-7z.7z", "a.pdf: error: member compressed by unsupported method: 2 coders chained"},
		{"ppmd-7z.7z", "a.pdf: error: member compressed by unsupported method 030401"},
		// Its names are in plain sight, its data not.
		{"aes-7z.7z", "a.pdf: error: member is encrypted"},
		// A folder of 80 MiB whose dictionary is 128 MiB: past the bound.
		{"dictionary-7z.7z",
		 "a.pdf: error: damaged 7z archive: a folder's LZMA dictionary of 80 MiB is over the 64 MiB limit"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(lines_inside(read_all(inside_data / c.file), options_with(), c.file),
			  std::vector<std::string>{c.line})
		    << c.file;
}

TEST(Inside, ASkippedMemberOfASolidFolderCountsAgainstTheTotal)
{
	// Room for the two documents checked, not for the 4 MiB decoded
	// between them: the walk stops at the second, before its bytes.
	const std::string solid = read_all(inside_data / "solid-7z.7z");
	MemorySource src(solid);
	Status failed;
	const std::vector<MemberCheck> all = look_inside(src, "s.7z", options_with(), &failed);
	ASSERT_EQ(all.size(), 2u);
	const std::uint64_t total = all[0].size + all[1].size + 1000;
	EXPECT_EQ(lines_inside(solid, options_with({.max_total = total}), "s.7z"),
		  (std::vector<std::string>{"a.docx: regular",
					    "c.xlsx: error: not checked: the archive unpacks to more than " +
						std::to_string(total) + " bytes in all"}));
}

TEST(Inside, ADamaged7zArchiveIsAnErrorNeverRegular)
{
	// A byte of the stored ZIP changed: its CRC says so.
	std::string nested = read_all(inside_data / "nested-7z.7z");
	nested[1000] = static_cast<char>(nested[1000] ^ 0x55);
	EXPECT_EQ(lines_inside(nested, options_with(), "n.7z"),
		  std::vector<std::string>{"bundle.zip: error: damaged 7z archive: a member's CRC does not match"});
	// A byte of the LZMA2 data of the encrypted document changed: whatever
	// the decoder makes of it, never a regular document.
	std::string bundle = read_all(inside_data / "bundle-7z.7z");
	bundle[200] = static_cast<char>(bundle[200] ^ 0x55);
	const std::vector<std::string> lines = lines_inside(bundle, options_with(), "b.7z");
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(lines[0].starts_with("in/secret.docx: error: damaged 7z archive: ")) << lines[0];
	// Cut short, its end header is gone: the listing fails, no member said.
	Status failed;
	EXPECT_TRUE(lines_inside(bundle.substr(0, bundle.size() - 40), options_with(), "b.7z", &failed).empty());
	EXPECT_TRUE(failed.is_damaged()) << failed.text();
	EXPECT_TRUE(failed.text().starts_with("damaged 7z archive: ")) << failed.text();
}

TEST(Inside, AMemberIsCheckedWithEveryAnswer)
{
	const std::string bundle = read_all(inside_data / "bundle-zip.zip");
	MemorySource src(bundle);
	Status failed;
	const std::vector<MemberCheck> got = look_inside(src, "b.zip", options_with(), &failed);
	ASSERT_EQ(got.size(), 3u);
	EXPECT_EQ(got[0].classification.password, Classification::Password::required);
	EXPECT_EQ(got[0].size, fs::file_size(inside_data.parent_path() / "pdf/aes-256-user-qpdf.pdf"));
	EXPECT_EQ(got[1].classification.password, Classification::Password::required);
}

// The answers of the members of the nested archive, each as
// "NAMES: PASSWORD LINE", under `bank`.
std::vector<std::string> answers_under(const PasswordBank *bank)
{
	const std::string nested = read_all(inside_data / "nested-zip.zip");
	MemorySource src(nested);
	InsideOptions o = options_with();
	o.bank = bank;
	Status failed;
	std::vector<std::string> answers;
	for (const MemberCheck &m : look_inside(src, "n.zip", o, &failed)) {
		const Classification &c = m.classification;
		std::string names;
		for (const std::string &n : m.names)
			names += (names.empty() ? "" : "//") + n;
		if (c.verdict == Verdict::encrypted)
			answers.push_back(names + ": " + (c.password == Classification::Password::known ? "known "
												: "required ") +
					  std::to_string(c.password_line));
	}
	EXPECT_TRUE(failed.ok()) << failed.text();
	return answers;
}

TEST(Inside, AMemberThatTheBankOpensIsKnownByItsLine)
{
	// The fixtures' password "enccheck" is the bank's line 6, nested or not.
	const fs::path bank_file = inside_data.parent_path() / "bank/bank.txt";
	const std::optional<PasswordBank> bank = read_password_bank(read_all(bank_file)).bank;
	ASSERT_TRUE(bank.has_value());
	EXPECT_EQ(answers_under(&*bank),
		  (std::vector<std::string>{"bundle.zip//in/report.pdf: known 6", "bundle.zip//book.xlsx: known 6",
					    "old.doc: known 6"}));
	// A bank without it, and none at all: each still needs a password.
	const std::optional<PasswordBank> other = read_password_bank("Enccheck\nenccheck \n").bank;
	ASSERT_TRUE(other.has_value());
	const std::vector<std::string> required = {"bundle.zip//in/report.pdf: required 0",
						   "bundle.zip//book.xlsx: required 0", "old.doc: required 0"};
	EXPECT_EQ(answers_under(&*other), required);
	EXPECT_EQ(answers_under(nullptr), required);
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
		 {.max_held = inner.size() + 500},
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

// What a member reader says of a member out of its reach is unsupported,
// not damage; of a listing cut short, damage.
TEST(MemberReader, SaysWhyByClass)
{
	const auto first_read = [](MemberReader &reader, Status *read) {
		return reader.for_each([&](const ArchiveMember &m) {
			*read = reader.read(m, [](std::string_view) { return true; });
			return false;
		});
	};
	const std::string aes = read_all(inside_data / "aes-7z.7z");
	MemorySource aes_src(aes);
	Status read;
	EXPECT_TRUE(first_read(*sevenz_members(aes_src), &read).ok());
	EXPECT_TRUE(read.is_unsupported()) << read.text();
	EXPECT_EQ(read.text(), "member is encrypted");

	const std::string method = with_method(zip_package({{"a.pdf", "abc"}}), 12);
	MemorySource method_src(method);
	ZipReader method_zip(method_src, nullptr, 0);
	EXPECT_TRUE(first_read(*zip_members(method_src, method_zip, nullptr, 0), &read).ok());
	EXPECT_TRUE(read.is_unsupported()) << read.text();

	const std::string cut = zip_package({{"a.pdf", "abc"}}).substr(0, 20);
	MemorySource cut_src(cut);
	ZipReader cut_zip(cut_src, nullptr, 0);
	const Status listing = first_read(*zip_members(cut_src, cut_zip, nullptr, 0), &read);
	EXPECT_TRUE(listing.is_damaged()) << listing.text();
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
	SpillStats stats;
	const std::vector<std::string> cut =
	    lines_inside(read_all(inside_data / "nested-bomb-zip.zip"), options_with(small, &stats));
	ASSERT_EQ(cut.size(), 4u);
	EXPECT_EQ(cut[2], "0.zip//0.zip//0.pdf: " + unrecognized);
	EXPECT_EQ(cut[3], "0.zip//0.zip//1.pdf: error: not checked: the archive unpacks to more than 40 "
			  "MiB in all");
	// The 32 MiB member went to a spill; the next, stopped by its stated
	// size before a byte, to none.
	EXPECT_EQ(stats.opened, 1);
	EXPECT_EQ(stats.most, std::uint64_t{32} << 20);
}

// The records of `file` under `limits`, each member's size after it.
std::vector<std::string> sized_lines(const std::string &file, InsideLimits limits, SpillStats &stats)
{
	MemorySource src(file);
	Status why;
	std::vector<std::string> lines;
	for (const MemberCheck &m : look_inside(src, "a.zip", options_with(limits, &stats), &why))
		lines.push_back(line_of(m) + " " + std::to_string(m.size));
	EXPECT_TRUE(why.ok()) << why.text();
	return lines;
}

TEST(Inside, MembersPastTheMemoryBoundsAreSpilledAndCheckedAlike)
{
	for (const char *name : {"bundle-zip.zip", "nested-zip.zip"}) {
		const std::string file = read_all(inside_data / name);
		SpillStats none;
		const std::vector<std::string> held = sized_lines(file, {}, none);
		EXPECT_EQ(none.opened, 0) << name;
		// Past 1000 bytes a member goes to a spill: one for each such.
		SpillStats small;
		EXPECT_EQ(sized_lines(file, {.max_in_memory = 1000}, small), held) << name;
		const auto over = std::count_if(held.begin(), held.end(), [](const std::string &l) {
			return std::stoull(l.substr(l.rfind(' ') + 1)) > 1000;
		});
		EXPECT_GT(over, 0) << name;
		EXPECT_EQ(small.opened, over) << name;
	}
	// With the nested archive in memory, little room is left for its
	// members at once: its three are spilled, the one beside it is not.
	const std::string nested = read_all(inside_data / "nested-zip.zip");
	SpillStats none, tight;
	const std::vector<std::string> held = sized_lines(nested, {}, none);
	const std::string bundle = read_all(inside_data / "bundle-zip.zip");
	EXPECT_EQ(sized_lines(nested, {.max_memory = bundle.size() + 10}, tight), held);
	EXPECT_EQ(tight.opened, 3);
}

TEST(Inside, AMemberThatCannotBeSpilledIsAnError)
{
	const std::string k3(3000, 'k');
	const std::string zip = zip_package({{"a.pdf", k3}, {"b.pdf", "x"}});
	InsideOptions o = options_with({.max_in_memory = 1000});
	o.spill = [](std::unique_ptr<MemberSpill> *) { return Status::system(ENOSPC); };
	EXPECT_EQ(lines_inside(zip, o),
		  (std::vector<std::string>{"a.pdf: error: too large to look inside: more than 1000 bytes, and "
					    "no temporary file: No space left on device",
					    "b.pdf: " + unrecognized}));
	// One that fails as it is written says so, and the look goes on.
	SpillStats failing{.fail_past = 2000};
	EXPECT_EQ(lines_inside(zip, options_with({.max_in_memory = 1000}, &failing)),
		  (std::vector<std::string>{"a.pdf: error: disk full", "b.pdf: " + unrecognized}));
}

// The names in the folder `dir`.
std::vector<std::string> names_in(const fs::path &dir)
{
	std::vector<std::string> names;
	for (const fs::directory_entry &e : fs::directory_iterator(dir))
		names.push_back(e.path().filename().string());
	return names;
}

TEST(SpillFile, KeepsItsBytesInATemporaryFileThatNothingNames)
{
	const fs::path dir = fs::temp_directory_path() / ("spill-test-" + std::to_string(getpid()));
	fs::create_directories(dir);
	const char *was = std::getenv("TMPDIR");
	const std::string before = was != nullptr ? was : "";
	setenv("TMPDIR", dir.c_str(), 1);
	{
		std::unique_ptr<MemberSpill> spill;
		const Status opened = open_spill_file(&spill);
		ASSERT_TRUE(opened.ok()) << opened.text();
		ASSERT_NE(spill, nullptr);
		std::string all;
		for (int k = 0; k < 40; ++k) {
			const std::string part(static_cast<std::size_t>(100000 + k), static_cast<char>('a' + k % 26));
			EXPECT_TRUE(spill->append(part).ok());
			all += part;
		}
		EXPECT_EQ(spill->size(), all.size());
		// Reads at offsets between appends, as a reader makes them.
		for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{99999}, std::uint64_t{all.size() - 3}}) {
			unsigned char buf[8];
			const long long got = spill->read(at, buf, sizeof buf);
			ASSERT_EQ(got, static_cast<long long>(std::min<std::uint64_t>(8, all.size() - at)));
			EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<std::size_t>(got)),
				  all.substr(at, 8));
		}
		EXPECT_TRUE(spill->append("tail").ok());
		unsigned char buf[4];
		EXPECT_EQ(spill->read(all.size(), buf, 4), 4);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "tail");
		EXPECT_EQ(spill->read(all.size() + 4, buf, 4), 0);
		// No name reaches it while it is open.
		EXPECT_TRUE(names_in(dir).empty());
	}
	EXPECT_TRUE(names_in(dir).empty());
	// A folder that is not there: no spill, and why.
	setenv("TMPDIR", (dir / "gone").c_str(), 1);
	std::unique_ptr<MemberSpill> none;
	const Status gone = open_spill_file(&none);
	EXPECT_EQ(none, nullptr);
	EXPECT_TRUE(gone.is_system());
	EXPECT_EQ(gone.error_number(), ENOENT);
	EXPECT_EQ(gone.text(), "No such file or directory");
	if (was != nullptr)
		setenv("TMPDIR", before.c_str(), 1);
	else
		unsetenv("TMPDIR");
	fs::remove_all(dir);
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
