// The table of the compound file's formats and the walk over it.
#include "formats/cfb/verdict.h"

#include "formats/cfb/biff.h"
#include "formats/core/failure_text.h"
#include "formats/cfb/ooxml.h"
#include "formats/cfb/ppt.h"
#include "formats/cfb/word.h"

namespace {

// Returns the error of EncryptionInfo without EncryptedPackage, which the
// row before it would have taken.
Classification lone_encryption_info(CfbReader &, const std::vector<CfbEntry> &, const CfbEntry &,
				    const VerdictContext &)
{
	return error_of("damaged encrypted package: EncryptionInfo without EncryptedPackage");
}

// First match wins: an encrypted package wraps a document whose own
// streams are inside it, and Excel 97 and later name the stream Workbook.
constexpr CompoundKind compound_kinds[] = {
	{"EncryptedPackage", nullptr, package_verdict},
	{"EncryptionInfo", nullptr, lone_encryption_info},
	{"Workbook", nullptr, workbook_verdict},
	{"Book", nullptr, workbook_verdict},
	{"WordDocument", nullptr, word_verdict},
	{"PowerPoint Document", "Current User", presentation_verdict},
};

} // namespace

Classification cfb_unread(const CfbReader &cfb, Classification c)
{
	if (cfb.read_failed())
		return cfb_failed(cfb);
	return with_password(std::move(c), Classification::Password::unknown);
}

Classification cfb_failed(const CfbReader &cfb)
{
	return error_of(cfb.failure());
}

Classification cfb_truncated()
{
	return error_of(Status::damaged("truncated compound file"));
}

Classification compound_verdict(ByteSource &src, const unsigned char *head, std::size_t n,
				const VerdictContext &context)
{
	CfbReader cfb(src, head, n);
	std::vector<CfbEntry> top;
	if (!cfb.open() || !cfb.children(cfb.root(), top))
		return cfb_failed(cfb);
	for (const CompoundKind &k : compound_kinds) {
		const CfbEntry *stream = find_entry(top, k.stream, CfbEntry::stream);
		if (stream == nullptr || (k.with != nullptr && find_entry(top, k.with, CfbEntry::stream) == nullptr))
			continue;
		return k.verdict(cfb, top, *stream, context);
	}
	return {};
}
