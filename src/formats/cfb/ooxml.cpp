// The encrypted OOXML package: the version of EncryptionInfo, and the
// transforms of its data spaces for rights management.
#include "formats/cfb/ooxml.h"

#include "crypto/bank_checks.h"
#include "crypto/ooxml_verifier.h"
#include "formats/cfb/verdict.h"
#include "formats/core/extensions.h"
#include "formats/core/kinds.h"
#include "text/ascii.h"
#include "text/little_endian.h"

#include <algorithm>
#include <string_view>

namespace {

// The name of the transform storage of a rights-management data space.
constexpr char drm_transform_name[] = "DRMEncryptedTransform";

// Transform storages of a data space whose \x06Primary stream is read.
constexpr std::size_t max_transforms = 8;

// Returns whether the \x06DataSpaces storage `spaces` protects the package
// by rights management: its TransformInfo storage holds the transform of
// that name or one whose \x06Primary gives its ID; `cut` says whether the
// end of the file cut off a \x06Primary before it could tell. Returns false
// with cfb.failure() set when the directory or a stream is damaged.
bool drm_protected(CfbReader &cfb, const CfbEntry &spaces, bool &found, bool &cut)
{
	found = false;
	cut = false;
	std::vector<CfbEntry> entries;
	if (!cfb.children(spaces, entries))
		return false;
	const CfbEntry *info = find_entry(entries, "TransformInfo", CfbEntry::storage);
	if (info == nullptr)
		return true;
	std::vector<CfbEntry> transforms;
	if (!cfb.children(*info, transforms))
		return false;
	if (find_entry(transforms, drm_transform_name, CfbEntry::storage) != nullptr) {
		found = true;
		return true;
	}
	std::size_t tried = 0;
	for (const CfbEntry &t : transforms) {
		if (!t.is_storage())
			continue;
		if (tried++ == max_transforms)
			break;
		if (!cfb.children(t, entries))
			return false;
		const CfbEntry *primary = find_entry(entries, "\x06Primary", CfbEntry::stream);
		if (primary == nullptr)
			continue;
		unsigned char bytes[256];
		const long long n = cfb.read_stream(*primary, bytes, sizeof bytes);
		if (n < 0)
			return false;
		if (names_drm_transform(bytes, static_cast<std::size_t>(n))) {
			found = true;
			return true;
		}
		cut = cut || cfb.cut();
	}
	return true;
}

} // namespace

Classification encrypted_package_kind(CfbReader &cfb, const std::vector<CfbEntry> &top)
{
	if (const CfbEntry *info = find_entry(top, "EncryptionInfo", CfbEntry::stream)) {
		unsigned char bytes[4];
		const long long got = cfb.read_stream(*info, bytes, sizeof bytes);
		if (got < 0)
			return cfb_failed(cfb);
		if (cfb.cut())
			return cfb_truncated();
		return ooxml_kind(bytes, static_cast<std::size_t>(got));
	}
	const CfbEntry *spaces = find_entry(top, "\x06" "DataSpaces", CfbEntry::storage);
	bool drm = false;
	bool cut = false;
	if (spaces != nullptr && !drm_protected(cfb, *spaces, drm, cut))
		return cfb_failed(cfb);
	// Rights management opens for the accounts its licence names, by their
	// keys: no password stands for them.
	if (drm)
		return with_password(encrypted_as(kind::ooxml_irm), Classification::Password::key);
	if (cut)
		return cfb_truncated();
	return error_of("damaged encrypted package: EncryptedPackage without EncryptionInfo");
}

Classification ooxml_kind(const unsigned char *info, std::size_t n)
{
	if (n < 4)
		return error_of("damaged encrypted package: EncryptionInfo too short");
	const std::uint16_t major = le16(info);
	const std::uint16_t minor = le16(info + 2);
	if (major == 4 && minor == 4)
		return encrypted_as(kind::ooxml_agile);
	if (major >= 2 && major <= 4 && minor == 2)
		return encrypted_as(kind::ooxml_standard);
	if ((major == 3 || major == 4) && minor == 3)
		return encrypted_as(kind::ooxml_extensible);
	return error_of("unknown EncryptionInfo version " + version_text(major, minor));
}

bool names_drm_transform(const unsigned char *primary, std::size_t n)
{
	// TransformLength and TransformType, then the ID as a length in bytes
	// and its UTF-16 code units.
	static constexpr std::string_view id = "{C73DFACD-061F-43B0-8B64-0C620D2A8B50}";
	if (n < 12 || le32(primary + 8) != 2 * id.size() || n < 12 + 2 * id.size())
		return false;
	for (std::size_t k = 0; k < id.size(); ++k)
		if (ascii_upper(le16(primary + 12 + 2 * k)) != static_cast<unsigned char>(id[k]))
			return false;
	return true;
}

Classification package_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, const CfbEntry &package,
			       const VerdictContext &context)
{
	Classification c = encrypted_package_kind(cfb, top);
	if (c.verdict != Classification::Verdict::encrypted)
		return c;
	// Rights management needs an account's rights; an extensible scheme
	// names a provider that no check here knows.
	const std::string_view name = c.kind;
	if (name != kind::ooxml_standard && name != kind::ooxml_agile)
		return c;
	const CfbEntry *info = find_entry(top, "EncryptionInfo", CfbEntry::stream);
	if (info == nullptr)
		return c;
	std::vector<unsigned char> info_bytes(
	    static_cast<std::size_t>(std::min<std::uint64_t>(info->size, cfb_max_read)));
	const long long info_got = cfb.read_stream(*info, info_bytes.data(), info_bytes.size());
	if (info_got < 0)
		return cfb_unread(cfb, std::move(c));
	std::vector<unsigned char> head(package_head_bytes);
	const long long head_got = cfb.read_stream(package, head.data(), head.size());
	if (head_got < 0)
		return cfb_unread(cfb, std::move(c));
	const crypto::Bytes info_read{info_bytes.data(), static_cast<std::size_t>(info_got)};
	const crypto::Bytes head_read{head.data(), static_cast<std::size_t>(head_got)};
	c = with_answer(std::move(c), ooxml_password_need(info_read, head_read, is_workbook_name(context.path)));
	if (!bank_applies(c, context))
		return c;
	const BankAnswer a = ooxml_bank(*context.bank, info_read, head_read);
	return with_bank_answer(std::move(c), a.opens, a.line);
}
