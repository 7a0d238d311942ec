// The verdict on a 7z archive from what its reader finds.
#include "formats/sevenz/verdict.h"

#include "formats/core/archive_lock.h"
#include "formats/core/extensions.h"
#include "formats/core/kinds.h"
#include "formats/sevenz/bank.h"
#include "formats/sevenz/reader.h"

#include <string>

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
	Status fail;
	const ArchiveLock lock = read_sevenz(src, head, n, &fail);
	Classification c = archive_verdict(lock, fail, kind::sevenz_aes, kind::sevenz_aes_names);
	return bank_applies(c, context) ? sevenz_with_bank(src, head, n, std::move(c), *context.bank) : c;
}
