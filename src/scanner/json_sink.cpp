// The scanner's JSON Lines output: one object per checked file (record.h).
#include "scanner/record.h"
#include "scanner/sink.h"

#include <cstdio>

void JsonSink::write(const NameEntry &entry, const CheckResult &r)
{
	line_ = json_text(record_of(entry, r, with_reused_, bank_, with_members_));
	std::fwrite(line_.data(), 1, line_.size(), out_);
}
