// The verdicts on 7z and RAR archives from what their readers find.
#include "formats/archive_kind.h"

#include "formats/archive_lock.h"
#include "formats/failure_text.h"
#include "formats/format_table.h"
#include "formats/kinds.h"
#include "formats/rar.h"
#include "formats/rar_bank.h"
#include "formats/sevenz.h"
#include "formats/sevenz_bank.h"

#include <string>

namespace {

// Returns the verdict for what a reader found: `lock` with the kinds
// `entries` and `names`, or the failure.
Classification archive_verdict(ArchiveLock lock, const ReadFailure &fail, const char *entries, const char *names)
{
	if (fail)
		return error_of(fail);
	using Password = Classification::Password;
	switch (lock) {
	case ArchiveLock::entries:
		return with_password(encrypted_as(entries), Password::required);
	case ArchiveLock::names:
		return with_password(encrypted_as(names), Password::required);
	case ArchiveLock::none:
		break;
	}
	return {};
}

} // namespace

bool is_rar_signature(const unsigned char *head, std::size_t n)
{
	return rar_format(head, n) != 0;
}

bool is_sevenz_volume_name(std::string_view path)
{
	return sevenz_volume_number(path) != 0;
}

Classification sevenz_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
	const unsigned volume = sevenz_volume_number(context.path);
	if (!is_sevenz_signature(head, n)) {
		if (volume > 1)
			return error_of("volume " + std::to_string(volume) +
					" of a split 7z archive: a volume alone cannot be checked");
		return unrecognized_as(unrecognized_format);
	}
	// A first volume holds the signature header, and the end header it
	// points to is in the last volume.
	if (volume == 1 && sevenz_end_header_beyond(head, n, src.size()))
		return error_of("split 7z archive: its end header is in its last volume, which is not read");
	ReadFailure fail;
	const ArchiveLock lock = read_sevenz(src, head, n, &fail);
	Classification c = archive_verdict(lock, fail, kind::sevenz_aes, kind::sevenz_aes_names);
	return bank_applies(c, context) ? sevenz_with_bank(src, head, n, std::move(c), *context.bank) : c;
}

Classification rar_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
	const int format = rar_format(head, n);
	if (format == 0)
		return unrecognized_as(unrecognized_format);
	ReadFailure fail;
	const ArchiveLock lock = read_rar(src, head, n, &fail);
	Classification c = format == 4 ? archive_verdict(lock, fail, kind::rar4, kind::rar4_names)
				       : archive_verdict(lock, fail, kind::rar5, kind::rar5_names);
	return bank_applies(c, context) ? rar_with_bank(src, head, n, std::move(c), *context.bank) : c;
}
