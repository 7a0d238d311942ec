// How the scanner's output reaches a reader: each record at once into a
// pipe with --line-buffered, and -q naming what it could not check.
#include "run_program.h"
#include "temp_dir.h"

#include "formats/core/extensions.h"

#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// With --line-buffered, a file's record comes out of the pipe while the run
// still checks the next one: an agile workbook that a bank of a thousand
// wrong passwords takes seconds to try.
TEST(Output, LineBufferedRecordsComeAtOnce)
{
	if (wrapped() || windows_program())
		GTEST_SKIP() << "a pipe to the program itself is needed";
	TempDir t;
	t.write("a.xlsx", "not a workbook");
	std::filesystem::copy_file(std::string(ENCCHECK_EXAMPLES) + "/pins.xlsx", t.path() / "b.xlsx");
	std::string bank;
	for (int k = 0; k < 1000; ++k)
		bank += "wrong-" + std::to_string(k) + "\n";
	t.write("bank.txt", bank);
	const std::vector<std::string> program = env_words("ENCCHECK_PROGRAM");
	ASSERT_EQ(program.size(), 1u);
	const std::string path = std::filesystem::absolute(program[0]).string();
	int out[2];
	ASSERT_EQ(pipe(out), 0);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		dup2(out[1], 1);
		close(out[0]);
		if (chdir(t.path().c_str()) != 0)
			_exit(127);
		execl(path.c_str(), path.c_str(), "--line-buffered", "--passwords", "bank.txt", "a.xlsx", "b.xlsx",
		      static_cast<char *>(nullptr));
		_exit(127);
	}
	close(out[1]);
	pollfd p{out[0], POLLIN, 0};
	const int ready = poll(&p, 1, 20000);
	std::string got;
	if (ready > 0) {
		char buf[256];
		const ssize_t n = read(out[0], buf, sizeof buf);
		if (n > 0)
			got.assign(buf, static_cast<std::size_t>(n));
	}
	int status = 0;
	const bool running = waitpid(child, &status, WNOHANG) == 0;
	kill(child, SIGKILL);
	waitpid(child, &status, 0);
	close(out[0]);
	EXPECT_EQ(ready, 1) << "no record within 20 s";
	EXPECT_TRUE(running) << "the run had ended: nothing shows the record came first";
	EXPECT_EQ(got.substr(0, got.find('\n') + 1), "a.xlsx: unrecognized (" + std::string(unrecognized_format) + ")\n");
}

// -q prints nothing on standard output, and names each file it could not
// check on standard error, as the other forms do.
TEST(Output, QuietNamesWhatItCouldNotCheck)
{
	TempDir t;
	const Result r = run(t.path(), {.args = {"-q", "missing.xlsx"}});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err.find("missing.xlsx: "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("1 file could not be checked"), std::string::npos) << r.err;
}

// --output puts the report in place when the run ended whole, whatever its
// status (2: a file could not be checked), and a run that cannot write it
// leaves the earlier one as it was; nothing is left beside it.
TEST(Output, TheReportIsPutInPlaceWhenTheRunEndsWhole)
{
	TempDir t;
	t.write("a.xlsx", "not a workbook");
	std::filesystem::copy_file(std::string(ENCCHECK_EXAMPLES) + "/pins.xlsx", t.path() / "b.xlsx");
	t.write("report.jsonl", "last night's\n");
	const Result r = run(t.path(), {.args = {"--json", "--output", "report.jsonl", "a.xlsx", "b.xlsx", "missing.xlsx"}});
	EXPECT_EQ(r.status, 2) << r.err;
	EXPECT_EQ(r.out, "");
	const std::vector<nlohmann::json> records = json_lines(read_all(t.path() / "report.jsonl"));
	ASSERT_EQ(records.size(), 3u);
	EXPECT_EQ(records[1]["kind"], "ooxml-agile");
	EXPECT_EQ(records[2]["verdict"], "error");
	for (const auto &e : std::filesystem::directory_iterator(t.path()))
		EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();

	// A folder in the report's place: the run's report cannot go there, and
	// the run says so with status 2.
	std::filesystem::create_directory(t.path() / "taken");
	std::filesystem::create_directory(t.path() / "taken" / "x");
	const Result blocked = run(t.path(), {.args = {"--json", "--output", "taken", "a.xlsx"}});
	EXPECT_EQ(blocked.status, 2);
	EXPECT_NE(blocked.err.find("taken"), std::string::npos) << blocked.err;
	EXPECT_TRUE(std::filesystem::is_directory(t.path() / "taken" / "x"));
	EXPECT_FALSE(std::filesystem::exists(t.path() / "taken.partial-0"));

	const Result empty = run(t.path(), {.args = {"--output", "", "a.xlsx"}});
	EXPECT_EQ(empty.status, 2);
	EXPECT_NE(empty.err.find("--output: expected a file name"), std::string::npos) << empty.err;
}

} // namespace
