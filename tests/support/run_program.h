// Runs the program under test in a folder and collects its exit status,
// standard output and standard error.
#ifndef ENCCHECK_RUN_PROGRAM_H
#define ENCCHECK_RUN_PROGRAM_H

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

inline std::string read_all(const std::filesystem::path &p)
{
	std::ifstream in(p, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

// The words of an environment variable, split at ';'.
inline std::vector<std::string> env_words(const char *var)
{
	const char *env = std::getenv(var);
	std::vector<std::string> words;
	std::stringstream s(env ? env : "");
	for (std::string w; std::getline(s, w, ';');)
		if (!w.empty())
			words.push_back(w);
	return words;
}

// Whether the program runs under a wrapper (ENCCHECK_RUNNER: an emulator or
// a checker), whose own needs rule out limits on the process.
inline bool wrapped() { return !env_words("ENCCHECK_RUNNER").empty(); }

// Whether the program under test is a Windows one (run under Wine), whose C
// runtime cannot open a folder at all, where Linux opens it and fails to read.
inline bool windows_program()
{
	const std::vector<std::string> program = env_words("ENCCHECK_PROGRAM");
	return !program.empty() && program[0].ends_with(".exe");
}

// The separator that the program joins paths with.
inline std::string sep() { return windows_program() ? "\\" : "/"; }

// `path` as the program prints it: with one separator, "\\" on Windows.
inline std::string shown(std::string path)
{
	if (windows_program())
		std::replace(path.begin(), path.end(), '/', '\\');
	return path;
}

// The objects of the JSON Lines output `out`, one a line.
inline std::vector<nlohmann::json> json_lines(const std::string &out)
{
	std::istringstream lines(out);
	std::vector<nlohmann::json> objects;
	for (std::string line; std::getline(lines, line);)
		objects.push_back(nlohmann::json::parse(line));
	return objects;
}

enum class Out { capture, full, closed };

struct RunOptions {
	Out out = Out::capture;
	rlim_t data_limit = 0; // above 0: the bytes the program's heap may take
	bool unprivileged = false; // run as nobody when the tests run as root
	rlim_t tasks = 0; // above 0: the threads its user may run (needs unprivileged, as root)
	unsigned jobs = 0; // above 0: the checks in flight, by ENCCHECK_JOBS
	std::vector<std::string> args; // the program's arguments
	unsigned timeout = 0; // above 0: seconds until the program is killed
	rlim_t files_limit = 0; // above 0: the files the program may have open
	std::string input; // its standard input; /dev/null when empty
	const char *jobs_text = nullptr; // when set: ENCCHECK_JOBS as it is spelt
	std::string tmpdir; // when set: TMPDIR, the folder of temporary files
};

struct Result {
	int status = -1;
	std::string out;
	std::string err;
};

// Runs the command `words` in `dir`; `sink` holds its output files.
inline Result run_words(const std::filesystem::path &dir, const std::vector<std::string> &words,
			const TempDir &sink, const RunOptions &opt = {})
{
	const std::string out = (sink.path() / "out").string();
	const std::string err = (sink.path() / "err").string();
	const std::string in = (sink.path() / "in").string();
	const bool drop = opt.unprivileged && geteuid() == 0;
	std::vector<char *> argv;
	for (const auto &w : words)
		argv.push_back(const_cast<char *>(w.c_str()));
	argv.push_back(nullptr);

	if (!opt.input.empty())
		std::ofstream(in, std::ios::binary) << opt.input;
	const pid_t pid = fork();
	if (pid == 0) {
		dup2(open(opt.input.empty() ? "/dev/null" : in.c_str(), O_RDONLY), 0);
		dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
		if (opt.out == Out::closed)
			close(1);
		else
			dup2(opt.out == Out::full
				 ? open("/dev/full", O_WRONLY)
				 : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
			     1);
		if (opt.jobs > 0)
			setenv("ENCCHECK_JOBS", std::to_string(opt.jobs).c_str(), 1);
		if (opt.jobs_text != nullptr)
			setenv("ENCCHECK_JOBS", opt.jobs_text, 1);
		if (!opt.tmpdir.empty())
			setenv("TMPDIR", opt.tmpdir.c_str(), 1);
		if (opt.data_limit > 0) {
			const rlimit limit{opt.data_limit, opt.data_limit};
			setrlimit(RLIMIT_DATA, &limit);
		}
		// RLIMIT_NPROC counts every process and thread of the user: a user
		// id of this child's own, so that no other program counts.
		uid_t user = 65534;
		if (opt.tasks > 0) {
			const rlimit limit{opt.tasks, opt.tasks};
			if (setrlimit(RLIMIT_NPROC, &limit) != 0)
				_exit(126);
			user = static_cast<uid_t>(1000000 + getpid());
		}
		if (drop && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
			_exit(126);
		if (opt.files_limit > 0) {
			// The limit counts what the program holds: the files opened
			// above for dup2, and those the test process left open, go.
			for (int fd = 3; fd < 1024; ++fd)
				close(fd);
			const rlimit limit{opt.files_limit, opt.files_limit};
			setrlimit(RLIMIT_NOFILE, &limit);
		}
		if (opt.timeout > 0)
			alarm(opt.timeout); // outlives exec: a hang ends in SIGALRM
		if (chdir(dir.c_str()) == 0)
			execvp(argv[0], argv.data());
		_exit(127);
	}
	int wstatus = 0;
	waitpid(pid, &wstatus, 0);
	Result r;
	if (WIFEXITED(wstatus))
		r.status = WEXITSTATUS(wstatus);
	else
		ADD_FAILURE() << "killed by signal " << WTERMSIG(wstatus);
	if (opt.out == Out::capture)
		r.out = read_all(out);
	r.err = read_all(err);
	return r;
}

// Runs ENCCHECK_RUNNER's words, then ENCCHECK_PROGRAM, in `dir`.
inline Result run(const std::filesystem::path &dir, const RunOptions &opt = {})
{
	TempDir sink;
	std::vector<std::string> words = env_words("ENCCHECK_RUNNER");
	const std::vector<std::string> program = env_words("ENCCHECK_PROGRAM");
	if (program.size() != 1) {
		ADD_FAILURE() << "ENCCHECK_PROGRAM names no program";
		return {};
	}
	// The program runs in `dir`: a relative name must not change meaning.
	words.push_back(std::filesystem::absolute(program[0]).string());
	if (opt.unprivileged && geteuid() == 0) {
		// nobody may not reach the build folder: run a copy from the sink.
		words.back() = (sink.path() / "enccheck").string();
		std::filesystem::copy_file(program[0], words.back());
		chmod(sink.path().c_str(), 0755);
		chmod(dir.c_str(), 0755);
	}
	words.insert(words.end(), opt.args.begin(), opt.args.end());
	return run_words(dir, words, sink, opt);
}

#endif
