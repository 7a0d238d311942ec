// The scanner's JSON Lines output: one object per checked file, and the
// record of a file that the JSON and CSV forms share.
#include "scanner/record.h"
#include "scanner/sink.h"

#include "text/hex.h"

#include <chrono>
#include <cstdio>

std::string utc_time_text(std::int64_t since_epoch)
{
	using namespace std::chrono;
	// RFC 3339 has four digits for the year: a stranger time is held there.
	const std::int64_t lo = -62167219200, hi = 253402300799; // 0000 to 9999
	const sys_seconds t{seconds(since_epoch < lo ? lo : since_epoch > hi ? hi : since_epoch)};
	const sys_days day = floor<days>(t);
	const year_month_day ymd{day};
	const hh_mm_ss<seconds> hms{t - day};
	char buf[48];
	std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()),
		      unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
		      int(hms.minutes().count()), int(hms.seconds().count()));
	return buf;
}

const char *verdict_name(Classification::Verdict v)
{
	using Verdict = Classification::Verdict;
	switch (v) {
	case Verdict::encrypted:
		return "encrypted";
	case Verdict::regular:
		return "regular";
	case Verdict::unrecognized:
		return "unrecognized";
	case Verdict::error:
		break;
	}
	return "error";
}

nlohmann::ordered_json record_of(const NameEntry &entry, const CheckResult &r, bool with_reused)
{
	using Verdict = Classification::Verdict;
	const Classification &c = r.classification;
	nlohmann::ordered_json j;
	j["path"] = entry.path;
	j["path_hex"] = hex_of(entry.path);
	j["verdict"] = verdict_name(c.verdict);
	j["kind"] = c.verdict == Verdict::encrypted ? nlohmann::json(c.kind) : nlohmann::json();
	j["password"] = nlohmann::json();
	j["default_password"] = nlohmann::json();
	if (c.verdict == Verdict::encrypted) {
		using Password = Classification::Password;
		j["password"] = c.password == Password::required	     ? "required"
				: c.password == Password::default_password ? "default"
									    : "unknown";
		if (c.password == Password::default_password)
			j["default_password"] = c.default_password ? c.default_password : "";
	}
	j["error"] = c.verdict == Verdict::error ? nlohmann::json(c.reason) : nlohmann::json();
	j["unrecognized"] =
	    c.verdict == Verdict::unrecognized ? nlohmann::json(c.reason) : nlohmann::json();
	j["size"] = r.info ? nlohmann::json(r.info->size) : nlohmann::json();
	j["mtime"] = r.info ? nlohmann::json(utc_time_text(r.info->mtime)) : nlohmann::json();
	j["owner"] = r.info && !r.info->owner.empty() ? nlohmann::json(r.info->owner)
						      : nlohmann::json();
	j["type"] = entry.is_folder ? "folder" : "file";
	if (with_reused)
		j["reused"] = r.reused;
	return j;
}

void JsonSink::write(const NameEntry &entry, const CheckResult &r)
{
	// Paths are bytes; JSON is text: invalid UTF-8 becomes U+FFFD in "path",
	// and "path_hex" keeps the bytes.
	line_ = record_of(entry, r, with_reused_).dump(-1, ' ', false,
					 nlohmann::json::error_handler_t::replace);
	line_.push_back('\n');
	std::fwrite(line_.data(), 1, line_.size(), out_);
}
