// The classic report: one line per checked name, then the summary of the
// encrypted ones; and the hint for making the list when there is none.
#include "classic/report.h"

#include "platform/shell.h"
#include "text/hex.h"

void ClassicReport::line(std::string_view name, const ClassicVerdict &verdict)
{
	char hex[512];

	std::fputs("Checking ", out_);
	std::fwrite(name.data(), 1, name.size(), out_);
	std::fputs(" ... ", out_);
	// Cleaned names hold no byte below 0x20, so each gives two digits.
	for (std::size_t at = 0; at < name.size(); at += sizeof hex / 2) {
		const std::string_view piece = name.substr(at, sizeof hex / 2);
		std::fwrite(hex, 1, static_cast<std::size_t>(write_hex(piece, hex) - hex), out_);
	}
	std::fputs("  ", out_);
	switch (verdict.kind) {
	case ClassicVerdict::Kind::regular:
		std::fputs("regular\n", out_);
		break;
	case ClassicVerdict::Kind::encrypted:
		std::fprintf(out_, "encrypted, pos=%llx\n", verdict.offset);
		encrypted_names_.append(name).push_back('\n');
		break;
	case ClassicVerdict::Kind::open_error:
		std::fputs("open error\n", out_);
		break;
	case ClassicVerdict::Kind::read_error:
		std::fputs("read error\n", out_);
		break;
	}
}

bool ClassicReport::finish()
{
	static const char summary_ext[] = "xlsx";

	std::fprintf(out_, "Summary: list of encripted %s files --------\n", summary_ext);
	std::fwrite(encrypted_names_.data(), 1, encrypted_names_.size(), out_);
	std::fputs("------------------------------------------------\n", out_);
	return std::fflush(out_) == 0 && !std::ferror(out_);
}

void print_list_hint(std::FILE *out)
{
	std::fputs("You need to generate the file\n"
		   "tmp-list.txt\n"
		   "by\n ",
		   out);
	std::fputs(list_command, out);
	std::fputs("\n\n", out);
}
