// README's examples, run: each block of README.md that shows a "$ " prompt
// is run by the shell in a copy of examples/, and its output compared with
// the lines the block shows after the prompts.
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path examples = ENCCHECK_EXAMPLES;

// The modification time README's JSON shows: 2026-12-21T09:12:40Z.
constexpr long long shown_mtime = 1797844360;

// The owner README's JSON shows, which is the running user's here.
const std::string shown_owner = "\"owner\":\"ann\"";

// One example: its first line in README, the commands after its prompts and
// the output it shows.
struct Example {
	int line = 0;
	std::vector<std::string> commands;
	std::string output;
};

// Returns the blocks of README.md that show a prompt, in order.
std::vector<Example> readme_examples()
{
	std::ifstream in(examples.parent_path() / "README.md");
	EXPECT_TRUE(in) << "README.md not found";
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
			block = Example{number + 1, {}, {}};
		} else if (fenced && line.starts_with("$ ")) {
			block.commands.push_back(line.substr(2));
		} else if (fenced) {
			block.output += line + "\n";
		}
	}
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

// Every example runs as README shows it: the same output, byte for byte,
// standard error included, but for the owner, which is whoever runs it.
TEST(Readme, EveryExampleGivesTheOutputShown)
{
	if (windows_program())
		GTEST_SKIP() << "README's prompts are a POSIX shell's; the Windows one is "
				"Windows.ListMadeByTheCommandInterpreter";
	const std::vector<Example> blocks = readme_examples();
	// The classic run, the scanner's faces, the two faces and --locked.
	ASSERT_GE(blocks.size(), 4u);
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
		EXPECT_EQ(r.out, expected) << "README.md:" << block.line;
	}
}

} // namespace
