// The scanner's --summary: counts kept as the sink takes each file, and the
// lines written at the end.
#include "scanner/summary.h"

void Summary::add(const NameEntry &entry, const CheckResult &r)
{
	using Verdict = Classification::Verdict;
	using Password = Classification::Password;
	const Classification &c = r.classification;
	if (entry.is_folder) {
		++folder_errors_;
		return;
	}
	++checked_;
	bytes_ += r.bytes_read;
	opened_ += r.opened ? 1 : 0;
	reused_ += r.reused ? 1 : 0;
	if (c.verdict == Verdict::error) {
		++errors_;
	} else if (c.verdict == Verdict::unrecognized) {
		++unrecognized_;
	} else if (c.verdict == Verdict::encrypted) {
		++encrypted_;
		++kinds_[c.kind != nullptr ? c.kind : "unknown"];
		if (c.password == Password::required)
			++required_;
		else if (c.password == Password::default_password)
			++default_;
		else if (c.password == Password::known)
			++known_;
		else if (c.password == Password::key)
			++key_;
		else
			++unknown_;
	}
}

void Summary::write(std::FILE *err) const
{
	const double seconds =
	    std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
	// The files named add up: those read to a verdict, those that could not
	// be checked, and those of none of the formats read.
	std::string text = "Files named: " + std::to_string(checked_) + "\n";
	text += "Files checked: " + std::to_string(checked_ - errors_ - unrecognized_) + "\n";
	text += "Encrypted: " + std::to_string(encrypted_);
	const char *sep = " (";
	for (const auto &[kind, n] : kinds_) {
		text.append(sep).append(kind).append(" ").append(std::to_string(n));
		sep = ", ";
	}
	text += kinds_.empty() ? "\n" : ")\n";
	text += "Need a password: " + std::to_string(required_) +
		", open without one: " + std::to_string(default_) +
		", unknown: " + std::to_string(unknown_) +
		(with_bank_ ? ", open with the bank: " + std::to_string(known_) : std::string()) +
		(key_ > 0 ? ", need a private key: " + std::to_string(key_) : std::string()) + "\n";
	text += "Unrecognized: " + std::to_string(unrecognized_) + "\n";
	text += "Errors: " + std::to_string(errors_ + folder_errors_) + " (files " +
		std::to_string(errors_) + ", folders " + std::to_string(folder_errors_) + ")\n";
	text += "Files opened: " + std::to_string(opened_) + ", reused: " + std::to_string(reused_) +
		"\n";
	text += "Bytes read: " + std::to_string(bytes_) + "\n";
	char line[96];
	// A run too short for the clock has no rate to speak of.
	const double rate = seconds > 0 ? static_cast<double>(checked_) / seconds : 0;
	std::snprintf(line, sizeof line, "Time: %.3f s, %.0f files/s\n", seconds, rate);
	text += line;
	std::fwrite(text.data(), 1, text.size(), err);
	std::fflush(err);
}
