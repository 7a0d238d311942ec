// The verdict on a RAR archive from what its reader finds.
#include "formats/rar/verdict.h"

#include "formats/core/archive_lock.h"
#include "formats/core/extensions.h"
#include "formats/core/kinds.h"
#include "formats/rar/bank.h"
#include "formats/rar/reader.h"

bool is_rar_signature(const unsigned char *head, std::size_t n)
{
	return rar_format(head, n) != 0;
}

Classification rar_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
	const int format = rar_format(head, n);
	if (format == 0)
		return unrecognized_as(unrecognized_format);
	Status fail;
	const ArchiveLock lock = read_rar(src, head, n, &fail);
	Classification c = format == 4 ? archive_verdict(lock, fail, kind::rar4, kind::rar4_names)
				       : archive_verdict(lock, fail, kind::rar5, kind::rar5_names);
	return bank_applies(c, context) ? rar_with_bank(src, head, n, std::move(c), *context.bank) : c;
}
