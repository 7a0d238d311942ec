// The verdict on a RAR archive from what its reader finds.
#include "formats/rar/verdict.h"

#include "formats/core/archive_lock.h"
#include "formats/core/extensions.h"
#include "formats/core/failure_text.h"
#include "formats/core/kept_source.h"
#include "formats/core/kinds.h"
#include "formats/rar/bank.h"
#include "formats/rar/reader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

bool is_rar_signature(const unsigned char *head, std::size_t n)
{
	return rar_format(head, n) != 0;
}

namespace {

// Bytes of the file that the verdict keeps for the bank's check, which reads
// its first headers again.
constexpr std::size_t kept_bytes = 1u << 20;

// The verdict on the RAR archive of format `format` (4 or 5) in `src`.
Classification rar_read(ByteSource &src, const unsigned char *head, std::size_t n, int format)
{
	Status fail;
	const ArchiveLock lock = read_rar(src, head, n, &fail);
	return format == 4 ? archive_verdict(lock, fail, kind::rar4, kind::rar4_names)
			   : archive_verdict(lock, fail, kind::rar5, kind::rar5_names);
}

// The verdict on the RAR archive of format `format` in `src`, whose first
// `n` bytes are at `head`, with the bank's check when `context` has one.
Classification rar_archive(ByteSource &src, const unsigned char *head, std::size_t n, int format,
			   const VerdictContext &context)
{
	if (context.bank == nullptr)
		return rar_read(src, head, n, format);
	// The bank's check reads what the verdict read, from memory; a read
	// it found refused is the verdict's error.
	KeptSource kept(src, kept_bytes);
	kept.keep(0, head, n);
	Classification c = rar_read(kept, head, n, format);
	if (!bank_applies(c, context))
		return c;
	c = rar_with_bank(kept, head, n, std::move(c), *context.bank);
	return with_bank_reads(std::move(c), kept.refused());
}

} // namespace

bool rar_after_stub(ByteSource &src, const unsigned char *head, std::size_t n)
{
	Status fail;
	// A refused read is the verdict's to tell, which reads the same.
	return rar_sfx_offset(src, head, n, &fail) != 0 || !fail.ok();
}

Classification rar_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
	const int format = rar_format(head, n);
	if (format != 0)
		return rar_archive(src, head, n, format, context);
	Status fail;
	std::vector<unsigned char> start;
	const std::uint64_t at = rar_sfx_offset(src, head, n, &fail, &start);
	if (!fail.ok())
		return error_of(fail);
	if (at == 0)
		return unrecognized_as(unrecognized_format);
	OffsetSource archive(src, at);
	return rar_archive(archive, start.data(), start.size(), rar_format(start.data(), start.size()), context);
}
