// Names made fit for one line: control characters escaped visibly.
#include "text/shown.h"

#include "text/utf8.h"

namespace {

// Appends the escape for the byte `b`: "\0", "\t", "\n", "\r" or "\xHH".
void append_escape(std::string &out, unsigned char b)
{
	switch (b) {
	case '\0':
		out.append("\\0");
		return;
	case '\t':
		out.append("\\t");
		return;
	case '\n':
		out.append("\\n");
		return;
	case '\r':
		out.append("\\r");
		return;
	default:
		break;
	}
	constexpr char digits[] = "0123456789ABCDEF";
	out.append("\\x");
	out.push_back(digits[b >> 4]);
	out.push_back(digits[b & 0x0F]);
}

} // namespace

void append_shown(std::string &out, std::string_view name)
{
	while (!name.empty()) {
		// Printable ASCII, most of any name, is copied a run at a time.
		std::size_t plain = 0;
		while (plain < name.size() && name[plain] >= 0x20 && name[plain] < 0x7F)
			++plain;
		out.append(name.substr(0, plain));
		name.remove_prefix(plain);
		if (name.empty())
			break;
		char32_t c = 0;
		const std::size_t n = decode_utf8(name, c);
		const auto b = static_cast<unsigned char>(name[0]);
		if (n > 0 && is_control(c)) {
			for (std::size_t k = 0; k < n; ++k)
				append_escape(out, static_cast<unsigned char>(name[k]));
			name.remove_prefix(n);
		} else if (n == 0 && b >= 0x80 && b < 0xA0) {
			// A terminal that takes 8-bit controls would act on it.
			append_escape(out, b);
			name.remove_prefix(1);
		} else {
			const std::size_t keep = n == 0 ? 1 : n;
			out.append(name.substr(0, keep));
			name.remove_prefix(keep);
		}
	}
}

std::string shown(std::string_view name)
{
	std::string out;
	out.reserve(name.size());
	append_shown(out, name);
	return out;
}
