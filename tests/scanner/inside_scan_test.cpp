// End-to-end tests of -z: the program run on plain archives holding
// encrypted documents, and on bombs, in every form of output.
#include "run_program.h"
#include "text/hex.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;

const fs::path docs = ENCCHECK_DOCS;
const fs::path inside = docs.parent_path() / "inside";

// A heap limit of `n` bytes on the program, or none where a wrapper or the
// sanitizers' runtime needs memory of its own.
rlim_t heap_limit(rlim_t n)
{
#ifdef ENCCHECK_SANITIZED
	(void)n;
	return 0;
#else
	return wrapped() ? 0 : n;
#endif
}

// A folder "t" holding the bundle, the nested archive, a plain workbook and
// an archive of the ZIP format's own encryption.
void make_tree(const TempDir &dir)
{
	fs::create_directories(dir.path() / "t");
	fs::copy_file(inside / "bundle-zip.zip", dir.path() / "t/bundle.zip");
	fs::copy_file(inside / "nested-zip.zip", dir.path() / "t/nested.zip");
	fs::copy_file(docs / "plain.xlsx", dir.path() / "t/plain.xlsx");
	fs::copy_file(docs.parent_path() / "zip/zipcrypto-zip.zip", dir.path() / "t/locked.zip");
}

TEST(Inside, LinesGiveEachMemberAfterItsArchive)
{
	TempDir dir;
	make_tree(dir);
	const std::string t = shown("t/");
	const Result plain = run(dir.path(), {.args = {"t"}});
	EXPECT_EQ(plain.out, t + "bundle.zip: regular\n" + t + "locked.zip: encrypted (zip)\n" + t +
				 "nested.zip: regular\n" + t + "plain.xlsx: regular\n");
	EXPECT_EQ(plain.status, 1);
	const std::string expected =
	    t + "bundle.zip: regular\n" + t + "bundle.zip//in/report.pdf: encrypted (pdf-aes-256)\n" + t +
	    "bundle.zip//book.xlsx: encrypted (ooxml-agile)\n" + t + "bundle.zip//plain.docx: regular\n" +
	    t + "locked.zip: encrypted (zip)\n" + t + "nested.zip: regular\n" + t +
	    "nested.zip//bundle.zip: regular\n" + t +
	    "nested.zip//bundle.zip//in/report.pdf: encrypted (pdf-aes-256)\n" + t +
	    "nested.zip//bundle.zip//book.xlsx: encrypted (ooxml-agile)\n" + t +
	    "nested.zip//bundle.zip//plain.docx: regular\n" + t +
	    "nested.zip//old.doc: encrypted (doc-rc4)\n" + t + "plain.xlsx: regular\n";
	// The same for any number of jobs, in both spellings.
	for (const char *jobs : {"1", "3", "64"})
		for (const char *z : {"-z", "--archives"}) {
			const Result r = run(dir.path(), {.args = {z, "-j", jobs, "t"}});
			EXPECT_EQ(r.out, expected) << jobs << " " << z;
			EXPECT_EQ(r.status, 1) << r.err;
		}
}

TEST(Inside, AnEncryptedMemberCountsAsEncrypted)
{
	TempDir dir;
	fs::create_directories(dir.path() / "t");
	fs::copy_file(inside / "bundle-zip.zip", dir.path() / "t/bundle.zip");
	// Without -z the archive is plain; with it, something is encrypted.
	EXPECT_EQ(run(dir.path(), {.args = {"-q", "t"}}).status, 0);
	EXPECT_EQ(run(dir.path(), {.args = {"-zq", "t"}}).status, 1);
	EXPECT_EQ(run(dir.path(), {.args = {"-z", "--locked", "-l", "t"}}).out,
		  shown("t/bundle.zip") + "//in/report.pdf\n" + shown("t/bundle.zip") + "//book.xlsx\n");
	const Result only = run(dir.path(), {.args = {"-z", "--encrypted-only", "--json", "t"}});
	const std::vector<nlohmann::json> objects = json_lines(only.out);
	ASSERT_EQ(objects.size(), 2u) << only.out;
	EXPECT_EQ(objects[0]["member"], "in/report.pdf");
	EXPECT_EQ(objects[1]["member"], "book.xlsx");
	const Result summary = run(dir.path(), {.args = {"-z", "--summary", "-q", "t"}});
	EXPECT_NE(summary.err.find("Encrypted: 1"), std::string::npos) << summary.err;
	const Result all = run(dir.path(), {.args = {"-z", "--summary", "t"}});
	// A Windows program's standard error ends its lines in CRLF.
	const std::string checked = std::string("Files checked: 4") + (windows_program() ? "\r\n" : "\n");
	EXPECT_NE(all.err.find(checked), std::string::npos) << all.err;
	EXPECT_NE(all.err.find("Encrypted: 2 (ooxml-agile 1, pdf-aes-256 1)"), std::string::npos) << all.err;
}

TEST(Inside, JsonAndCsvGiveTheMemberBesideThePath)
{
	TempDir dir;
	make_tree(dir);
	const Result json = run(dir.path(), {.args = {"-z", "--json", "t/nested.zip"}});
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 6u) << json.out;
	EXPECT_TRUE(objects[0]["member"].is_null());
	EXPECT_TRUE(objects[0]["member_hex"].is_null());
	EXPECT_EQ(objects[3]["path"], shown("t/nested.zip"));
	EXPECT_EQ(objects[3]["member"], "bundle.zip//book.xlsx");
	EXPECT_EQ(objects[3]["member_hex"], "62756e646c652e7a69702f2f626f6f6b2e786c7378");
	EXPECT_EQ(objects[3]["kind"], "ooxml-agile");
	EXPECT_EQ(objects[3]["size"], fs::file_size(docs / "agile-oct.xlsx"));
	EXPECT_TRUE(objects[3]["mtime"].is_null());
	// The keys in their order: member's two after the path's.
	std::vector<std::string> keys;
	std::istringstream lines(json.out);
	std::string line;
	for (int k = 0; k < 4; ++k)
		std::getline(lines, line);
	const nlohmann::ordered_json fourth = nlohmann::ordered_json::parse(line);
	for (const auto &item : fourth.items())
		keys.push_back(item.key());
	EXPECT_EQ(keys[2], "member");
	EXPECT_EQ(keys[3], "member_hex");
	// Without -z the keys are as they were.
	const Result before = run(dir.path(), {.args = {"--json", "t/nested.zip"}});
	EXPECT_EQ(before.out.find("member"), std::string::npos) << before.out;
	const Result csv = run(dir.path(), {.args = {"-z", "--csv", "t/bundle.zip"}});
	EXPECT_TRUE(csv.out.starts_with("\xEF\xBB\xBFpath,path_hex,member,member_hex,verdict,")) << csv.out;
	EXPECT_NE(csv.out.find(",in/report.pdf,696e2f7265706f72742e706466,encrypted,pdf-aes-256,"),
		  std::string::npos)
	    << csv.out;
}

TEST(Inside, AMemberNameHoldingTheSeparatorStaysReadable)
{
	TempDir dir;
	const std::string pdf = read_all(docs.parent_path() / "pdf/aes-256-user-qpdf.pdf");
	dir.write("x.zip", zip_package({{"a//b.pdf", pdf}, {"/c.pdf", pdf}, {"d\n.pdf", pdf}}));
	const Result names = run(dir.path(), {.args = {"-zl", "x.zip"}});
	EXPECT_EQ(names.out, "x.zip//a/\\x2Fb.pdf\nx.zip//\\x2Fc.pdf\nx.zip//d\\n.pdf\n");
	const Result zero = run(dir.path(), {.args = {"-zl0", "x.zip"}});
	EXPECT_EQ(zero.out, std::string("x.zip//a//b.pdf\0x.zip///c.pdf\0x.zip//d\n.pdf\0", 44));
	const Result json = run(dir.path(), {.args = {"-z", "--json", "x.zip"}});
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 4u) << json.out;
	EXPECT_EQ(objects[1]["member"], "a/\\x2Fb.pdf");
	EXPECT_EQ(objects[2]["member"], "\\x2Fc.pdf");
	EXPECT_EQ(objects[3]["member"], "d\n.pdf");
}

// A member's name cannot forge another member in JSON or CSV: one named
// "c.zip//evil.docx" beside a "c.zip" that holds "evil.docx", and one named
// with a "\x2F" of its own beside one with "//", each keep keys of their
// own, and a re-sweep takes none of them for another, nor for its archive.
TEST(Inside, AMemberNameCannotForgeAnother)
{
	TempDir dir;
	const std::string docx = read_all(docs / "plain.docx");
	const std::string locked = read_all(docs / "agile-oct.xlsx");
	dir.write("x.zip", zip_package({{"c.zip//evil.docx", docx},
					{"c.zip", zip_package({{"evil.docx", locked}})},
					{"a//b.xlsx", locked},
					{"a/\\x2Fb.xlsx", docx}}));
	const Result lines = run(dir.path(), {.args = {"-z", "x.zip"}});
	EXPECT_TRUE(lines.out.starts_with("x.zip: regular\nx.zip//c.zip/\\x2Fevil.docx: regular\nx.zip//c.zip: "
					  "regular\nx.zip//c.zip//evil.docx: encrypted (ooxml-agile)\n"))
	    << lines.out;
	const Result json = run(dir.path(), {.args = {"-z", "--json", "x.zip"}});
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 6u) << json.out;
	const struct {
		std::string member, verdict;
	} want[] = {
	    {"c.zip/\\x2Fevil.docx", "regular"},
	    {"c.zip", "regular"},
	    {"c.zip//evil.docx", "encrypted"},
	    {"a/\\x2Fb.xlsx", "encrypted"},
	    {"a/\\x5Cx2Fb.xlsx", "regular"},
	};
	std::set<std::string> hexes;
	for (std::size_t k = 0; k < std::size(want); ++k) {
		const nlohmann::json &o = objects[k + 1];
		EXPECT_EQ(o["member"], want[k].member) << k;
		EXPECT_EQ(o["verdict"], want[k].verdict) << k;
		// The hex is of the same text, and every member's its own.
		EXPECT_EQ(o["member_hex"], hex_of(want[k].member)) << k;
		hexes.insert(o["member_hex"].get<std::string>());
	}
	EXPECT_EQ(hexes.size(), std::size(want));
	const Result csv = run(dir.path(), {.args = {"-z", "--csv", "x.zip"}});
	for (const auto &w : want)
		EXPECT_NE(csv.out.find("," + w.member + "," + hex_of(w.member) + "," + w.verdict + ","),
			  std::string::npos)
		    << w.member << "\n" << csv.out;
	// A re-sweep of that report checks each member again, and gives the
	// same records.
	dir.write("night.jsonl", json.out);
	const Result again = run(dir.path(), {.args = {"-z", "--json", "--since", "night.jsonl", "x.zip"}});
	const std::vector<nlohmann::json> after = json_lines(again.out);
	ASSERT_EQ(after.size(), objects.size()) << again.err;
	for (std::size_t k = 0; k < after.size(); ++k) {
		EXPECT_EQ(after[k]["reused"], false) << k;
		EXPECT_EQ(after[k]["member_hex"], objects[k]["member_hex"]) << k;
		EXPECT_EQ(after[k]["verdict"], objects[k]["verdict"]) << k;
	}
}

TEST(Inside, LargeMembersGoToTemporaryFilesThatAreRemoved)
{
	TempDir dir;
	// An agile workbook made 24 MB by text after it that deflates about 2
	// to 1, in 12 archives: 288 MB of members, which 12 checks at once held
	// in memory when members stayed there.
	std::string body = read_all(docs / "agile-oct.xlsx");
	std::uint32_t x = 1;
	body.reserve(24'000'000);
	while (body.size() < 24'000'000) {
		x = x * 1103515245u + 12345u;
		body.push_back(static_cast<char>('a' + (x >> 16) % 26));
	}
	dir.write("one.zip", zip_package({{"in/big.xlsx", body, true}, {"plain.docx", read_all(docs / "plain.docx")}}));
	fs::create_directories(dir.path() / "t");
	std::string expected;
	for (int k = 0; k < 12; ++k) {
		const std::string name = "a" + std::to_string(k + 10) + ".zip";
		fs::create_hard_link(dir.path() / "one.zip", dir.path() / "t" / name);
		const std::string shown_name = shown("t/" + name);
		expected += shown_name + ": regular\n" + shown_name + "//in/big.xlsx: encrypted (ooxml-agile)\n" +
			    shown_name + "//plain.docx: regular\n";
	}
	fs::create_directories(dir.path() / "tmp");
	// Within a heap of 64 MiB for 12 checks at once.
	const Result r = run(dir.path(), {.data_limit = heap_limit(rlim_t{64} << 20), .jobs = 12,
					   .args = {"-z", "-j", "12", "t"}, .timeout = 120,
					   .tmpdir = (dir.path() / "tmp").string()});
	EXPECT_EQ(r.out, expected) << r.err;
	EXPECT_EQ(r.status, 1) << r.err;
	// A Windows program under Wine keeps them in its prefix's folder,
	// whatever TMPDIR says; on Linux they are in TMPDIR, and nothing is
	// left behind there, nor was ever named.
	if (windows_program())
		return;
	EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
	// Where no temporary file can be had, the large member is an error
	// that says why, and the small one beside it is checked.
	const Result none = run(dir.path(), {.args = {"-z", "t/a10.zip"}, .tmpdir = (dir.path() / "gone").string()});
	EXPECT_EQ(none.out, "t/a10.zip: regular\nt/a10.zip//in/big.xlsx: error: too large to look inside: more "
			    "than 8 MiB, and no temporary file: No such file or directory\nt/a10.zip//plain.docx: "
			    "regular\n");
	EXPECT_EQ(none.status, 2);
}

TEST(Inside, BombsStopAndSayWhy)
{
	TempDir dir;
	fs::copy_file(inside / "flat-bomb-zip.zip", dir.path() / "flat.zip");
	fs::copy_file(inside / "nested-bomb-zip.zip", dir.path() / "nested.zip");
	// Within a heap of 1 GiB for 8 checks at once, and a minute.
	const Result r = run(dir.path(), {.data_limit = heap_limit(rlim_t{1} << 30), .jobs = 8,
					   .args = {"-z", "-j", "8", "flat.zip", "nested.zip"}, .timeout = 60});
	EXPECT_EQ(r.status, 2) << r.err;
	EXPECT_TRUE(r.out.starts_with(
	    "flat.zip: regular\nflat.zip//zeros.pdf: error: not checked: unpacks to more than 100 "
	    "times its stored size\nnested.zip: regular\nnested.zip//0.zip: regular\n"))
	    << r.out.substr(0, 400);
	EXPECT_NE(r.err.find("4097 files could not be checked"), std::string::npos) << r.err;
}

TEST(Inside, SevenZipArchivesAreLookedInsideToo)
{
	TempDir dir;
	fs::create_directories(dir.path() / "t");
	for (const char *name : {"bundle-7z.7z", "nested-7z.7z", "solid-7z.7z", "aes-7z.7z"})
		fs::copy_file(inside / name, dir.path() / "t" / name);
	const std::string t = shown("t/");
	const std::string expected =
	    t + "aes-7z.7z: encrypted (7z-aes)\n" + t + "bundle-7z.7z: regular\n" + t +
	    "bundle-7z.7z//in/secret.docx: encrypted (ooxml-agile)\n" + t + "bundle-7z.7z//plain.docx: regular\n" +
	    t + "nested-7z.7z: regular\n" + t + "nested-7z.7z//bundle.zip: regular\n" + t +
	    "nested-7z.7z//bundle.zip//in/report.pdf: encrypted (pdf-aes-256)\n" + t +
	    "nested-7z.7z//bundle.zip//book.xlsx: encrypted (ooxml-agile)\n" + t +
	    "nested-7z.7z//bundle.zip//plain.docx: regular\n" + t + "solid-7z.7z: regular\n" + t +
	    "solid-7z.7z//a.docx: regular\n" + t + "solid-7z.7z//c.xlsx: encrypted (ooxml-standard)\n";
	for (const char *jobs : {"1", "4"}) {
		const Result r = run(dir.path(), {.args = {"-z", "-j", jobs, "t"}});
		EXPECT_EQ(r.out, expected) << jobs;
		EXPECT_EQ(r.status, 1) << r.err;
	}
	// Without -z, the plain ones are plain.
	EXPECT_EQ(run(dir.path(), {.args = {"-l", "--locked", "t"}}).out, t + "aes-7z.7z\n");
}

TEST(Inside, AnEncryptedArchiveIsNotLookedInside)
{
	TempDir dir;
	make_tree(dir);
	const Result r = run(dir.path(), {.args = {"-z", "t/locked.zip"}});
	EXPECT_EQ(r.out, shown("t/locked.zip") + ": encrypted (zip)\n");
	EXPECT_EQ(r.status, 1);
}

TEST(Inside, SinceChecksAnArchiveAgainAndReusesTheRest)
{
	TempDir dir;
	make_tree(dir);
	const Result first = run(dir.path(), {.args = {"-z", "--json", "t"}});
	dir.write("night.jsonl", first.out);
	const Result again = run(dir.path(), {.args = {"-z", "--json", "--since", "night.jsonl", "t"}});
	const std::vector<nlohmann::json> before = json_lines(first.out), after = json_lines(again.out);
	ASSERT_EQ(after.size(), before.size()) << again.err;
	for (std::size_t k = 0; k < after.size(); ++k) {
		const bool archive = after[k]["path"].get<std::string>().ends_with(".zip");
		EXPECT_EQ(after[k]["reused"], !archive && after[k]["member"].is_null()) << after[k];
		EXPECT_EQ(after[k]["member"], before[k]["member"]);
		EXPECT_EQ(after[k]["verdict"], before[k]["verdict"]);
	}
	// A report of members alone (--encrypted-only) never stands for the
	// archive itself: without -z, the archive is checked and regular.
	const Result only = run(dir.path(), {.args = {"-z", "--json", "--encrypted-only", "t/bundle.zip"}});
	dir.write("only.jsonl", only.out);
	const Result plain = run(dir.path(), {.args = {"--json", "--since", "only.jsonl", "t/bundle.zip"}});
	const std::vector<nlohmann::json> p = json_lines(plain.out);
	ASSERT_EQ(p.size(), 1u) << plain.out;
	EXPECT_EQ(p[0]["verdict"], "regular");
	EXPECT_EQ(p[0]["reused"], false);
}

} // namespace
