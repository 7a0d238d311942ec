// The verdict on 7z and RAR archives from what their readers find.
#include "scanner/archive_classify.h"

#include "formats/rar.h"
#include "formats/sevenz.h"
#include "platform/error_text.h"
#include "platform/path.h"

#include <string>

namespace {

// Returns the verdict for what a reader found: `lock` with the kinds
// `entries` and `names`, or the failure.
Classification archive_verdict(ArchiveLock lock, const ReadFailure &fail, const char *entries, const char *names)
{
	if (fail.refused())
		return error_of(error_text(fail.error_number));
	if (fail)
		return error_of(fail.reason);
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

std::string_view last_component(std::string_view path)
{
	const std::size_t slash = path.find_last_of(path_separators);
	return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<Classification> classify_archive(ByteSource &src, const unsigned char *head, std::size_t n,
					       std::string_view path)
{
	const unsigned volume = sevenz_volume_number(last_component(path));
	ReadFailure fail;
	if (is_sevenz_signature(head, n)) {
		// A first volume holds the signature header, and the end header
		// it points to is in the last volume.
		if (volume == 1 && sevenz_end_header_beyond(head, n, src.size()))
			return error_of("split 7z archive: its end header is in its last volume, which is "
					"not read");
		const ArchiveLock lock = read_sevenz(src, head, n, &fail);
		return archive_verdict(lock, fail, kind_7z_aes, kind_7z_aes_names);
	}
	if (const int format = rar_format(head, n)) {
		const ArchiveLock lock = read_rar(src, head, n, &fail);
		return format == 4 ? archive_verdict(lock, fail, kind_rar4, kind_rar4_names)
				   : archive_verdict(lock, fail, kind_rar5, kind_rar5_names);
	}
	if (volume > 1)
		return error_of("volume " + std::to_string(volume) +
				" of a split 7z archive: a volume alone cannot be checked");
	return std::nullopt;
}
