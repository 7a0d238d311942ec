// The classic run: the lines of tmp-list.txt, the pool of checks and the
// classic report, wired together.
#include "classic/run.h"

#include "classic/file_check.h"
#include "classic/report.h"
#include "classic/tmp_list.h"
#include "platform/status.h"
#include "pool.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// One worker's scratch for check_file.
struct Scratch {
	static constexpr std::size_t block_size = 1 << 16;
	unsigned char block[block_size];
};

} // namespace

int run_classic()
{
	// A UTF-16 list is read as bytes; any other as text, as it always was
	// (on Windows that drops each CR before a LF).
	std::FILE *list = std::fopen("tmp-list.txt", "rb");
	if (list != nullptr && !starts_with_utf16_mark(list))
		list = std::freopen("tmp-list.txt", "r", list);
	if (list == nullptr) {
		print_list_hint(stdout);
		return -1;
	}
	return run_classic_list(list, stdout, stderr, classic_jobs(stderr));
}

int run_classic_list(std::FILE *list, std::FILE *out, std::FILE *err, unsigned jobs)
{
	TmpList names(list);
	ClassicReport report(out);

	try {
		// Each worker makes its own at its first check, so that a run
		// short of memory still reports the names before the shortage.
		std::vector<std::unique_ptr<Scratch>> scratch(jobs + 1);
		run_in_order<std::string, ClassicVerdict>(
		    [&](std::string &name) { return names.next(name); },
		    [&](const std::string &name, unsigned worker) {
			    if (!scratch[worker])
				    scratch[worker] = std::make_unique<Scratch>();
			    return check_file(name.c_str(), scratch[worker]->block, Scratch::block_size);
		    },
		    [&](const std::string &name, const ClassicVerdict &verdict) {
			    report.line(name, verdict);
		    },
		    {.jobs = jobs});
		if (names.failed())
			std::fprintf(err, "enccheck: %s\n", Status::system(names.error(), "tmp-list.txt").text().c_str());
	} catch (const std::bad_alloc &) {
		// A summary without every name would pass for a complete one.
		std::fflush(out);
		std::fputs("enccheck: out of memory\n", err);
		return 1;
	}
	int status = names.failed() ? 1 : 0;
	if (!report.finish())
		status = 1;
	return status;
}

unsigned classic_jobs(std::FILE *err)
{
	const char *text = std::getenv("ENCCHECK_JOBS");
	if (text == nullptr || *text == '\0')
		return jobs_within_limits(default_jobs);
	const std::optional<unsigned> jobs = parse_jobs(text);
	if (!jobs) {
		// Standard output is the report, byte for byte: the word goes beside it.
		const unsigned fallback = jobs_within_limits(default_jobs);
		std::fprintf(err, "enccheck: ENCCHECK_JOBS: expected a whole number from 1 to %u; "
				  "checking %u files at a time\n",
			     max_jobs, fallback);
		return fallback;
	}
	return jobs_within_limits(*jobs);
}
