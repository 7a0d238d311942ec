// Where the scanner's verdicts go: the counts and exit status every form
// shares, and the line and name forms.
#include "scanner/sink.h"

#include "platform/status.h"
#include "text/shown.h"

#include <cerrno>

namespace {

// Appends the path of the file of `entry`, or of the member `r` is, to
// `out` for one line: the file's path as append_shown writes it, then for
// each level of the member "//" and its name, in which a '/' that starts it
// or follows another '/' is written "\x2F", so that "//" only ever
// separates the levels. With `raw` (-0) the bytes are kept as they are.
// Example: "b.zip" with the member {"in/a.pdf"} gives "b.zip//in/a.pdf";
// with {"x.zip", "/a//b.pdf"}, "b.zip//x.zip//\x2Fa/\x2Fb.pdf".
void append_path(std::string &out, const NameEntry &entry, const CheckResult &r, bool raw = false)
{
	if (raw)
		out.append(entry.path);
	else
		append_shown(out, entry.path);
	std::string name;
	for (const std::string &level : r.member) {
		out.append("//");
		if (raw) {
			out.append(level);
			continue;
		}
		name.clear();
		for (std::size_t k = 0; k < level.size(); ++k)
			if (level[k] == '/' && (k == 0 || level[k - 1] == '/'))
				name.append("\\x2F");
			else
				name.push_back(level[k]);
		append_shown(out, name);
	}
}

} // namespace

bool Sink::counts_as_encrypted(const Classification &c) const
{
	return c.verdict == Classification::Verdict::encrypted &&
	       !(only_locked_ && (c.password == Classification::Password::default_password ||
				  c.password == Classification::Password::known));
}

bool Sink::add(const NameEntry &entry, const CheckResult &r)
{
	// What was in flight when the sink stopped wanting more is not counted.
	if (!wants_more())
		return false;
	const Classification &c = r.classification;
	using Verdict = Classification::Verdict;
	++tally_.checked;
	if (counts_as_encrypted(c))
		++tally_.encrypted;
	if (c.verdict == Verdict::error)
		++(entry.is_folder ? tally_.folder_errors : tally_.errors);
	if (!encrypted_only_ || counts_as_encrypted(c))
		write(entry, r);
	else if (c.verdict == Verdict::error)
		warn_of_error(entry, r);
	if (flush_each_)
		std::fflush(out_);
	return true;
}

void Sink::warn_of_error(const NameEntry &entry, const CheckResult &r)
{
	// Standard output holds the encrypted files alone; the failure goes
	// beside it.
	const Classification &c = r.classification;
	line_.clear();
	append_path(line_, entry, r);
	line_.append(": ").append(c.reason);
	errors_.warn(line_);
}

ExitStatus Sink::finish()
{
	if (std::fflush(out_) != 0 || std::ferror(out_)) {
		const int e = errno;
		errors_.warn(Status::system(e, "cannot write the output").text());
	}
	const long long files = tally_.errors, folders = tally_.folder_errors;
	if (files + folders > 0 && !warns_of_each_error() && !encrypted_only_) {
		// "2 files could not be checked", "1 folder could not be read", or both.
		std::string said;
		if (files > 0)
			said = std::to_string(files) + (files == 1 ? " file" : " files") +
			       " could not be checked";
		if (folders > 0)
			said.append(said.empty() ? "" : ", ")
			    .append(std::to_string(folders))
			    .append(folders == 1 ? " folder" : " folders")
			    .append(" could not be read");
		errors_.warn(said);
	}
	if (encrypted_settles() && tally_.encrypted > 0)
		return ExitStatus::something_encrypted;
	if (errors_.failed() || files + folders > 0)
		return ExitStatus::something_failed;
	return tally_.encrypted > 0 ? ExitStatus::something_encrypted
				    : ExitStatus::nothing_encrypted;
}

void LineSink::write(const NameEntry &entry, const CheckResult &r)
{
	const Classification &c = r.classification;
	using Verdict = Classification::Verdict;
	line_.clear();
	append_path(line_, entry, r);
	if (c.verdict == Verdict::encrypted) {
		line_.append(": encrypted (").append(c.kind);
		if (c.password == Classification::Password::default_password)
			line_.append(", opens without a password");
		else if (c.password == Classification::Password::known)
			line_.append(", opens with password ")
			    .append(std::to_string(c.password_line))
			    .append(" of the bank");
		else if (c.password == Classification::Password::key)
			line_.append(", needs a private key");
		line_.append(")\n");
	}
	else if (c.verdict == Verdict::regular)
		line_.append(": regular\n");
	else if (c.verdict == Verdict::unrecognized)
		line_.append(": unrecognized (").append(c.reason).append(")\n");
	else
		line_.append(": error: ").append(c.reason).append("\n");
	std::fwrite(line_.data(), 1, line_.size(), out_);
}

void NameSink::write(const NameEntry &entry, const CheckResult &r)
{
	const Classification &c = r.classification;
	using Verdict = Classification::Verdict;
	if (counts_as_encrypted(c)) {
		// A newline ends each name, so a name's own control characters
		// are escaped; names that end in a zero byte keep their bytes.
		line_.clear();
		append_path(line_, entry, r, end_ == '\0');
		line_.push_back(end_);
		std::fwrite(line_.data(), 1, line_.size(), out_);
	} else if (c.verdict == Verdict::error) {
		warn_of_error(entry, r);
	}
}

std::unique_ptr<Sink> make_sink(const ScanOptions &options, std::FILE *out, ErrorLog &errors,
				const ScanBank *bank)
{
	const bool with_reused = !options.since.empty();
	std::unique_ptr<Sink> sink;
	switch (options.output) {
	case ScanOptions::Output::names:
		sink = std::make_unique<NameSink>(out, errors, options.null_separated);
		break;
	case ScanOptions::Output::json:
		sink = std::make_unique<JsonSink>(out, errors, with_reused, bank, options.archives);
		break;
	case ScanOptions::Output::csv:
		sink = std::make_unique<CsvSink>(out, errors, with_reused, bank, options.archives);
		break;
	case ScanOptions::Output::quiet:
		sink = std::make_unique<QuietSink>(out, errors);
		break;
	case ScanOptions::Output::lines:
		sink = std::make_unique<LineSink>(out, errors);
		break;
	}
	if (options.encrypted_only)
		sink->show_only_encrypted();
	if (options.line_buffered)
		sink->flush_each_record();
	return sink;
}
