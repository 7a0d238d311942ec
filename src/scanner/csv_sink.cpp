// The scanner's CSV output: a header row and one row per checked file, the
// columns being the keys of the JSON form.
#include "scanner/record.h"
#include "scanner/sink.h"

CsvSink::CsvSink(std::FILE *out, ErrorLog &errors, bool with_reused, const ScanBank *bank, bool with_members)
    : Sink(out, errors), with_reused_(with_reused), bank_(bank), with_members_(with_members)
{
	// A byte-order mark, so that Excel reads the file as UTF-8; then the
	// keys of a record, whatever its values.
	line_ = "\xEF\xBB\xBF";
	append_csv_row(line_, record_of(NameEntry{}, CheckResult{}, with_reused_, bank_, with_members_), true);
	std::fwrite(line_.data(), 1, line_.size(), out_);
}

void CsvSink::write(const NameEntry &entry, const CheckResult &r)
{
	line_.clear();
	append_csv_row(line_, record_of(entry, r, with_reused_, bank_, with_members_), false);
	std::fwrite(line_.data(), 1, line_.size(), out_);
}
