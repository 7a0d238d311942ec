// A sweep shared by several hosts (--shard I/N): the shares hold each record
// of one sweep once, whatever the depth, and a folder added moves no other.
#include "run_program.h"
#include "temp_dir.h"

#include "scanner/scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string &out)
{
	std::vector<std::string> lines;
	std::istringstream in(out);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// A tree of 30 folders of 4 folders of a workbook and a document each, with
// files at the top and one level down.
void make_tree(const fs::path &root)
{
	for (int a = 0; a < 30; ++a) {
		const fs::path d = root / ("d" + std::to_string(a));
		for (int b = 0; b < 4; ++b) {
			fs::create_directories(d / ("e" + std::to_string(b)));
			std::ofstream(d / ("e" + std::to_string(b)) / "book.xlsx") << "not a workbook";
			std::ofstream(d / ("e" + std::to_string(b)) / "note.pdf") << "%PDF-1.7\n";
		}
		std::ofstream(d / "top.docx") << "x";
	}
	std::ofstream(root / "root.xls") << "y";
}

std::vector<std::string> sweep(const fs::path &dir, std::vector<std::string> args)
{
	TempDir sink;
	args.push_back("tree");
	const Result r = run(dir, {.args = args});
	EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.err;
	return lines_of(r.out);
}

TEST(Shard, SharesHoldEveryRecordOnce)
{
	TempDir t;
	make_tree(t.path() / "tree");
	const std::vector<std::string> whole = sweep(t.path(), {});
	ASSERT_EQ(whole.size(), 30u * 9 + 1);
	for (const std::vector<std::string> &depth : {std::vector<std::string>{}, {"--shard-depth", "1"},
						      {"--shard-depth", "2"}, {"--shard-depth", "5"}}) {
		std::multiset<std::string> joined;
		std::size_t largest = 0;
		for (int i = 1; i <= 3; ++i) {
			std::vector<std::string> args = depth;
			args.insert(args.end(), {"--shard", std::to_string(i) + "/3"});
			const std::vector<std::string> share = sweep(t.path(), args);
			largest = std::max(largest, share.size());
			// Each share in the walk's order: the whole sweep's, less the others.
			std::vector<std::string> in_order;
			for (const std::string &l : whole)
				if (std::find(share.begin(), share.end(), l) != share.end())
					in_order.push_back(l);
			EXPECT_EQ(share, in_order);
			joined.insert(share.begin(), share.end());
		}
		EXPECT_EQ(joined, std::multiset<std::string>(whole.begin(), whole.end()))
		    << (depth.empty() ? "by the depth chosen" : depth[1]);
		// The 30 or 120 folders shared out split the work: no share holds it all.
		if (depth.empty() || depth[1] != "5") {
			EXPECT_LT(largest, whole.size());
		}
	}
}

// A folder added falls to one share and leaves the others' where they were.
TEST(Shard, AFolderAddedMovesNoOther)
{
	TempDir t;
	make_tree(t.path() / "tree");
	std::map<std::string, int> before;
	for (int i = 1; i <= 4; ++i)
		for (const std::string &l : sweep(t.path(), {"--shard-depth", "1", "--shard", std::to_string(i) + "/4"}))
			before[l] = i;
	fs::create_directories(t.path() / "tree" / "new" / "inner");
	std::ofstream(t.path() / "tree" / "new" / "inner" / "n.xlsx") << "z";
	std::size_t after_lines = 0;
	for (int i = 1; i <= 4; ++i)
		for (const std::string &l : sweep(t.path(), {"--shard-depth", "1", "--shard", std::to_string(i) + "/4"})) {
			++after_lines;
			if (before.count(l) > 0) {
				EXPECT_EQ(before[l], i) << l;
			} else {
				EXPECT_NE(l.find("new"), std::string::npos) << l;
				EXPECT_EQ(shard_of("new", 4), static_cast<unsigned>(i));
			}
		}
	EXPECT_EQ(after_lines, before.size() + 1);
}

TEST(Shard, WrongUseSaysWhatIsExpected)
{
	TempDir t;
	make_tree(t.path() / "tree");
	const struct {
		std::vector<std::string> args;
		const char *error;
	} cases[] = {
	    {{"--shard", "0/2", "tree"}, "--shard: expected I/N, I from 1 to N, such as 2/4"},
	    {{"--shard", "3/2", "tree"}, "--shard: expected I/N, I from 1 to N, such as 2/4"},
	    {{"--shard", "2", "tree"}, "--shard: expected I/N, I from 1 to N, such as 2/4"},
	    {{"--shard-depth", "2", "tree"}, "--shard-depth needs --shard"},
	    {{"--shard", "1/2", "--shard-depth", "0", "tree"}, "--shard-depth: expected a whole number, 1 or more"},
	    {{"--shard", "1/2", "--list", "names.txt"}, "--list and --shard cannot be used together"},
	};
	for (const auto &k : cases) {
		const Result r = run(t.path(), {.args = k.args});
		EXPECT_EQ(r.status, 2);
		EXPECT_NE(r.err.find(k.error), std::string::npos) << r.err;
	}
}

} // namespace
