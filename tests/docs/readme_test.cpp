// The manual's examples, run: each block of README.md and of the files of
// docs/ that shows a "$ " prompt is run by the shell in a copy of examples/,
// and its output compared with the lines the block shows after the prompts.
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path examples = ENCCHECK_EXAMPLES;

// The source tree, which holds README.md and docs/.
const fs::path tree = examples.parent_path();

// The modification time README's JSON shows: 2026-12-21T09:12:40Z.
constexpr long long shown_mtime = 1797844360;

// The owner README's JSON shows, which is the running user's here.
const std::string shown_owner = "\"owner\":\"ann\"";

// One example: its file, its first line there, the commands after its
// prompts and the output it shows.
struct Example {
	std::string file;
	int line = 0;
	std::vector<std::string> commands;
	std::string output;
};

// Returns the blocks of the file at `relative` in the source tree that show
// a prompt, in order.
std::vector<Example> examples_of(const std::string &relative)
{
	std::ifstream in(tree / relative);
	EXPECT_TRUE(in) << relative << " not found";
	std::vector<Example> found;
	Example block;
	bool fenced = false;
	int number = 0;
	for (std::string line; std::getline(in, line);) {
		++number;
		if (line.starts_with("```")) {
			if (fenced && !block.commands.empty())
				found.push_back(block);
			fenced = !fenced;
			block = Example{relative, number + 1, {}, {}};
		} else if (fenced && line.starts_with("$ ")) {
			block.commands.push_back(line.substr(2));
		} else if (fenced) {
			block.output += line + "\n";
		}
	}
	return found;
}

// Returns the files of docs/, as "docs/NAME.md", in the order of their names.
std::vector<std::string> docs_files()
{
	std::vector<std::string> found;
	for (const fs::directory_entry &e : fs::directory_iterator(tree / "docs"))
		if (e.path().extension() == ".md")
			found.push_back("docs/" + e.path().filename().string());
	std::sort(found.begin(), found.end());
	return found;
}

// The account name of the user the tests run as.
std::string own_name()
{
	const struct passwd *pw = getpwuid(geteuid());
	return pw != nullptr ? pw->pw_name : std::to_string(geteuid());
}

// Copies examples/ into `dir`, with archive-copy/ beside it (the copy of
// examples/archive that README's classic run lists), every file bearing
// the time README shows; and puts in `dir`/bin an `enccheck` that runs the
// program under test, with its runner.
void stage(const fs::path &dir)
{
	fs::copy(examples, dir / "examples", fs::copy_options::recursive);
	fs::remove_all(dir / "examples" / "tools");
	fs::copy(examples / "archive", dir / "archive-copy", fs::copy_options::recursive);
	for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
		const struct timespec times[2] = {{shown_mtime, 0}, {shown_mtime, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
		    << e.path();
	}
	fs::create_directory(dir / "bin");
	std::string script = "#!/bin/sh\nexec";
	std::vector<std::string> words = env_words("ENCCHECK_RUNNER");
	words.push_back(fs::absolute(env_words("ENCCHECK_PROGRAM").at(0)).string());
	for (const std::string &w : words)
		script += " '" + w + "'";
	std::ofstream(dir / "bin" / "enccheck") << script << " \"$@\"\n";
	fs::permissions(dir / "bin" / "enccheck", fs::perms::owner_all);
}

// Runs every example of `blocks` as its file shows it: the same output,
// byte for byte, standard error included, but for the owner, which is
// whoever runs it.
void run_examples(const std::vector<Example> &blocks)
{
	for (const Example &block : blocks) {
		TempDir dir, sink;
		stage(dir.path());
		std::string script = "PATH=\"$PWD/bin:$PATH\"\n";
		for (const std::string &command : block.commands)
			script += "{ " + command + "\n} 2>&1\n";
		const Result r = run_words(dir.path(), {"sh", "-c", script}, sink);
		std::string expected = block.output;
		for (std::size_t at; (at = expected.find(shown_owner)) != std::string::npos;)
			expected.replace(at, shown_owner.size(), "\"owner\":\"" + own_name() + "\"");
		EXPECT_EQ(r.out, expected) << block.file << ":" << block.line;
	}
}

// Every example of README runs as it shows it.
TEST(Readme, EveryExampleGivesTheOutputShown)
{
	if (windows_program())
		GTEST_SKIP() << "README's prompts are a POSIX shell's; the Windows one is "
				"Windows.ListMadeByTheCommandInterpreter";
	const std::vector<Example> blocks = examples_of("README.md");
	// The classic run, the scanner's faces, the two faces and the quick
	// start's re-sweep.
	ASSERT_GE(blocks.size(), 4u);
	run_examples(blocks);
}

// Every example of the files of docs/ runs as it shows it: the guide's
// --locked, among them, moved there from README.
TEST(Readme, EveryExampleOfTheDocsGivesTheOutputShown)
{
	if (windows_program())
		GTEST_SKIP() << "the prompts of docs/ are a POSIX shell's";
	const std::vector<std::string> files = docs_files();
	ASSERT_TRUE(std::find(files.begin(), files.end(), "docs/guide.md") != files.end());
	std::vector<Example> blocks;
	for (const std::string &file : files) {
		std::vector<Example> found = examples_of(file);
		blocks.insert(blocks.end(), found.begin(), found.end());
	}
	ASSERT_GE(blocks.size(), 1u);
	run_examples(blocks);
}

} // namespace
