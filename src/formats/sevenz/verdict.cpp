// The verdict on a 7z archive from what its reader finds.
#include "formats/sevenz/verdict.h"

#include "formats/core/archive_lock.h"
#include "formats/core/extensions.h"
#include "formats/core/failure_text.h"
#include "formats/core/findings.h"
#include "formats/core/kept_source.h"
#include "formats/core/kinds.h"
#include "formats/sevenz/bank.h"
#include "formats/sevenz/members.h"
#include "formats/sevenz/reader.h"

#include <memory>
#include <string>
#include <vector>

bool is_sevenz_volume_name(std::string_view path)
{
	return sevenz_volume_number(path) != 0;
}

namespace {

// Bytes of the file that the verdict keeps for those that read it after:
// the end header of all but the largest listings, read once.
constexpr std::size_t kept_bytes = 1u << 20;

// What the verdict on a 7z archive hands to the look inside: the bytes it
// read, so that the listing is parsed from memory.
class SevenzFindings final : public Findings {
public:
	explicit SevenzFindings(ByteSource &src) : kept_(src, kept_bytes) {}

	std::string_view archive_extension() const override { return "7z"; }
	std::unique_ptr<MemberReader> members() override
	{
		// The members' data are read once: none of them is kept.
		kept_.freeze();
		return sevenz_members(kept_);
	}

	KeptSource &source() { return kept_; }

private:
	KeptSource kept_;
};

// The verdict on the 7z archive in `src`, once it is known to be one that
// can be read alone.
// A read that the bank's check found refused is the verdict's error.
Classification sevenz_read(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context,
			   const KeptSource *kept)
{
	Status fail;
	const ArchiveLock lock = read_sevenz(src, head, n, &fail);
	Classification c = archive_verdict(lock, fail, kind::sevenz_aes, kind::sevenz_aes_names);
	if (!bank_applies(c, context))
		return c;
	c = sevenz_with_bank(src, head, n, std::move(c), *context.bank);
	return with_bank_reads(std::move(c), kept != nullptr ? kept->refused() : 0);
}

} // namespace

bool sevenz_after_stub(ByteSource &src, const unsigned char *head, std::size_t n)
{
	Status fail;
	return sevenz_sfx_offset(src, head, n, &fail) != 0 || !fail.ok();
}

Classification sevenz_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
	const unsigned volume = sevenz_volume_number(context.path);
	if (!is_sevenz_signature(head, n)) {
		if (volume > 1)
			return error_of("volume " + std::to_string(volume) +
					" of a split 7z archive: a volume alone cannot be checked");
		// After a self-extracting stub, the archive read from its own
		// start (a program's name: the look inside takes no such file).
		Status fail;
		std::vector<unsigned char> start;
		const std::uint64_t at = sevenz_sfx_offset(src, head, n, &fail, &start);
		if (!fail.ok())
			return error_of(fail);
		if (at == 0)
			return unrecognized_as(unrecognized_format);
		OffsetSource archive(src, at);
		VerdictContext alone = context;
		alone.findings = nullptr;
		return sevenz_read(archive, start.data(), start.size(), alone, nullptr);
	}
	// A first volume holds the signature header, and the end header it
	// points to is in the last volume.
	if (volume == 1 && sevenz_end_header_beyond(head, n, src.size()))
		return error_of("split 7z archive: its end header is in its last volume, which is not read");
	// The bank and the look inside parse the end header again: through a
	// source that keeps what the verdict read, they read none of it again.
	if (context.findings != nullptr) {
		auto findings = std::make_unique<SevenzFindings>(src);
		findings->source().keep(0, head, n);
		Classification c = sevenz_read(findings->source(), head, n, context, &findings->source());
		*context.findings = std::move(findings);
		return c;
	}
	if (context.bank != nullptr) {
		KeptSource kept(src, kept_bytes);
		kept.keep(0, head, n);
		return sevenz_read(kept, head, n, context, &kept);
	}
	return sevenz_read(src, head, n, context, nullptr);
}
