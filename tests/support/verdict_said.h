// What a verdict says, as a line of the tests reads it, and classify over
// bytes in memory: the share of the tests of the archive formats.
#ifndef ENCCHECK_TEST_VERDICT_SAID_H
#define ENCCHECK_TEST_VERDICT_SAID_H

#include "formats/format_table.h"

#include <string>

// What a verdict prints: "regular", "encrypted (KIND)", "unrecognized
// (REASON)" or "error: REASON".
inline std::string said(const Classification &c)
{
	switch (c.verdict) {
	case Classification::Verdict::regular:
		return "regular";
	case Classification::Verdict::encrypted:
		return std::string("encrypted (") + c.kind + ")";
	case Classification::Verdict::unrecognized:
		return "unrecognized (" + c.reason + ")";
	case Classification::Verdict::error:
		break;
	}
	return "error: " + c.reason;
}

// The verdict of classify on `bytes` in memory, told the path `path`.
inline Classification check(const std::string &bytes, const std::string &path = "x")
{
	MemorySource src(bytes);
	return classify(src, path);
}

// What a verdict says with its password answer, in JSON's words:
// "encrypted KIND ANSWER" ("encrypted pgp-symmetric required"), "regular",
// "unrecognized: REASON" or "error: REASON".
inline std::string told(const Classification &c)
{
	static constexpr const char *answers[] = {"unknown", "required", "default", "known", "key"};
	switch (c.verdict) {
	case Classification::Verdict::encrypted:
		return std::string("encrypted ") + c.kind + " " + answers[static_cast<int>(c.password)];
	case Classification::Verdict::regular:
		return "regular";
	case Classification::Verdict::unrecognized:
		return "unrecognized: " + c.reason;
	case Classification::Verdict::error:
		break;
	}
	return "error: " + c.reason;
}

// What classify tells of `bytes` in memory named `path`, as told() says it.
inline std::string told(const std::string &bytes, const std::string &path)
{
	return told(check(bytes, path));
}

#endif
