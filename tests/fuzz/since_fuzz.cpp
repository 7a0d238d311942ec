// Fuzz target: the earlier report of --since, read in pieces of fuzzed
// sizes through small fuzzed bounds, against a plain split of its lines:
// a record found is always the first one of its path, and names taken in
// the report's own order through a window that holds it all find every
// record that may be said again.
#include "scanner/since.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool ok)
{
	if (!ok)
		std::abort();
}

// A record of the report as the plain split reads it.
struct Model {
	std::vector<std::string> order; // first occurrence of each path
	std::map<std::string, ReportLine> first; // by path
	std::multimap<std::string, ReportLine> records; // all, in report order
	unsigned damaged = 0;
};

Model model(std::string_view report, const SinceLimits &limits)
{
	Model m;
	bool first_line = true;
	while (!report.empty()) {
		const std::size_t nl = report.find('\n');
		std::string_view line = report.substr(0, nl);
		report.remove_prefix(nl == std::string_view::npos ? report.size() : nl + 1);
		const bool too_long = line.size() > limits.max_line;
		if (first_line && line.starts_with("\xEF\xBB\xBF"))
			line.remove_prefix(3);
		first_line = false;
		if (too_long) {
			++m.damaged;
			continue;
		}
		if (line.ends_with('\r'))
			line.remove_suffix(1);
		if (line.find_first_not_of(" \t") == std::string_view::npos)
			continue;
		ReportLine r;
		if (!parse_report_line(line, r).ok()) {
			++m.damaged;
			continue;
		}
		m.records.emplace(r.path, r);
		if (m.first.emplace(r.path, r).second)
			m.order.push_back(r.path);
	}
	return m;
}

// Whether `f` is what the record `r` says.
bool same(const EarlierFile &f, const ReportLine &r)
{
	const Classification &c = f.classification;
	if (!r.reusable || !(f.stamp == r.stamp) || c.verdict != r.verdict || f.owner != r.owner)
		return false;
	if (r.verdict == Classification::Verdict::unrecognized)
		return c.reason == r.reason;
	if (r.verdict != Classification::Verdict::encrypted)
		return true;
	if (c.kind == nullptr || r.kind != c.kind || c.password != r.password)
		return false;
	return !r.default_password || (c.default_password != nullptr && *r.default_password == c.default_password);
}

// Takes each of `walk` from `report` read in pieces of `piece` bytes
// through `limits`; returns how many were found. Each found one must be a
// record of its path, and with `first_only` the first one.
std::size_t run(std::string_view report, const std::vector<std::string> &walk, const Model &m,
		const SinceLimits &limits, std::size_t piece, bool first_only)
{
	std::size_t at = 0;
	EarlierReport r(
	    [&](char *buf, std::size_t size) -> long long {
		    const std::size_t n = std::min({size, piece, report.size() - at});
		    report.copy(buf, n, at);
		    at += n;
		    return static_cast<long long>(n);
	    },
	    "fuzz.json", [](const std::string &) {}, limits);
	std::size_t found = 0;
	for (const std::string &path : walk) {
		const std::optional<EarlierFile> f = r.take(path);
		if (!f)
			continue;
		const auto [from, to] = m.records.equal_range(path);
		require(from != to);
		bool any = false;
		for (auto it = from; it != to; ++it)
			any |= same(*f, it->second);
		require(first_only ? same(*f, from->second) : any);
		++found;
	}
	return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	// Three bytes choose the bounds and the piece size; the rest is the report.
	if (size < 3)
		return 0;
	SinceLimits small;
	small.window_records = static_cast<std::size_t>(data[0] & 15) + 1;
	small.max_line = static_cast<std::size_t>(data[1]) * 16 + 1;
	small.max_damaged = data[0] >> 4;
	const std::size_t piece = static_cast<std::size_t>(data[2]) + 1;
	const std::string_view report(reinterpret_cast<const char *>(data) + 3, size - 3);

	// The report's own order through a window that holds all of it: every
	// record that may be said again is found, and is the right one.
	SinceLimits whole;
	whole.window_records = report.size() + 1;
	whole.max_damaged = 1u << 30;
	const Model all = model(report, whole);
	std::size_t reusable = 0;
	for (const auto &[path, r] : all.first)
		reusable += r.reusable ? 1 : 0;
	const std::size_t found = run(report, all.order, all, whole, piece, true);
	require(found == reusable);

	// Small bounds, and names in another order, some new: never a wrong
	// record, whatever is found.
	const Model m = model(report, small);
	std::vector<std::string> walk = m.order;
	for (std::size_t i = 0; i + 1 < walk.size(); i += 2 + (data[2] & 3))
		std::swap(walk[i], walk[i + 1]);
	walk.insert(walk.begin() + static_cast<std::ptrdiff_t>(walk.size() / 2), "new");
	run(report, walk, all, small, piece, false);
	return 0;
}
