// The structural check of the scanner (ZIP packages only, for now).
#include "check/classify.h"

#include "formats/zip.h"
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

Classification classify(ByteSource &src)
{
	unsigned char head[4096];
	const long long n = src.read(0, head, sizeof head);
	if (n < 0) {
		Classification c;
		c.verdict = Classification::Verdict::error;
		c.reason = error_text(errno);
		return c;
	}
	if (n >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0)
		return classify_zip(src, head, static_cast<std::size_t>(n));
	return {};
}
