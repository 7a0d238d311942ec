// The table of file formats and the dispatch over it: one read of a file's
// head, then the verdict of the format whose signature it has.
#include "formats/format_table.h"

#include "formats/cms/reader.h"
#include "formats/cms/verdict.h"
#include "formats/pgp/reader.h"
#include "formats/pgp/verdict.h"
#include "formats/rar/verdict.h"
#include "formats/sevenz/verdict.h"
#include "formats/cfb/reader.h"
#include "formats/cfb/verdict.h"
#include "formats/core/failure_text.h"
#include "formats/core/kept_source.h"
#include "formats/core/stub.h"
#include "formats/pdf/reader.h"
#include "formats/pdf/verdict.h"
#include "formats/rar/reader.h"
#include "formats/sevenz/reader.h"
#include "formats/zip/reader.h"
#include "formats/zip/verdict.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// A new format is one row, at the place of its row of format_names: the
// first whose signature matches wins, and failing all, the first whose
// volume names the file's name has.
constexpr FileFormat formats[] = {
	{&format_names[0], is_cfb_signature, nullptr, compound_verdict, nullptr},
	{&format_names[1], is_zip_signature, is_zip_part_name, zip_verdict, zip_ends_as_zip, false, true},
	{&format_names[2], pdf_head, nullptr, pdf_verdict, pdf_ends_as_pdf, true},
	{&format_names[3], is_sevenz_signature, is_sevenz_volume_name, sevenz_verdict, sevenz_after_stub},
	{&format_names[4], is_rar_signature, is_rar_old_volume_name, rar_verdict, rar_after_stub},
	{&format_names[5], is_pgp_signature, nullptr, pgp_verdict, nullptr},
	{&format_names[6], is_cms_signature, nullptr, cms_verdict, nullptr},
};
static_assert(std::size(formats) == std::size(format_names));

// A source over `src` that holds the file's head and reads its last
// zip_tail_bytes past the head once, at the first read that lies within
// them, serving it and every later read within them from memory: the ends
// tests of the rows and the verdict after them share one read of the end.
// The bytes the end tests and their verdicts keep: a self-extracting
// program's first MiB and a little, which the 7z and RAR searches read.
constexpr std::size_t stub_kept_bytes = stub_search + stub_margin + (4u << 10);

class TailKept final : public ByteSource {
public:
	TailKept(ByteSource &src, const unsigned char *head, std::size_t head_len)
	    : src_(src), head_(head), head_len_(head_len),
	      start_(std::max<std::uint64_t>(head_len, src.size() - std::min<std::uint64_t>(src.size(), zip_tail_bytes)))
	{
	}

	std::uint64_t size() const override { return src_.size(); }

	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		const std::uint64_t size = src_.size();
		// Within the head and the tail, and no byte between them.
		const bool held = offset <= size && n <= size - offset && (offset >= start_ || start_ == head_len_);
		if (!held || n == 0)
			return src_.read(offset, buf, n);
		if (!filled_) {
			tail_.resize(static_cast<std::size_t>(size - start_));
			const long long got = src_.read(start_, tail_.data(), tail_.size());
			if (got < 0)
				return got;
			if (static_cast<std::size_t>(got) != tail_.size())
				return src_.read(offset, buf, n);
			filled_ = true;
		}
		std::size_t done = 0;
		if (offset < head_len_) {
			done = static_cast<std::size_t>(std::min<std::uint64_t>(n, head_len_ - offset));
			std::memcpy(buf, head_ + offset, done);
		}
		if (done < n)
			std::memcpy(buf + done, tail_.data() + (offset + done - start_), n - done);
		return static_cast<long long>(n);
	}

private:
	ByteSource &src_;
	const unsigned char *head_;
	std::size_t head_len_;
	std::uint64_t start_;
	bool filled_ = false;
	std::vector<unsigned char> tail_;
};

} // namespace

std::span<const FileFormat> file_formats()
{
	return formats;
}

bool is_volume_name(std::string_view path)
{
	return std::any_of(std::begin(formats), std::end(formats),
			   [&](const FileFormat &f) { return f.volume_name != nullptr && f.volume_name(path); });
}

Classification classify(ByteSource &src, std::string_view path)
{
	return classify(src, VerdictContext{path, nullptr});
}

Classification classify(ByteSource &src, const VerdictContext &context)
{
	const std::string_view path = context.path;
	const std::uint64_t size = src.size();
	if (size == 0)
		return unrecognized_as(unrecognized_empty);
	unsigned char head[classify_whole_bytes];
	const std::size_t want = size <= classify_whole_bytes ? static_cast<std::size_t>(size) : classify_head_bytes;
	const long long got = src.read(0, head, want);
	if (got < 0)
		return error_of(Status::refused(read_error(got)));
	const auto n = static_cast<std::size_t>(got);
	// Fewer bytes than the size promised: the file was cut while the check
	// ran, and what is left of it says nothing sure.
	if (n < want)
		return error_of("file shrank while being checked");
	for (const FileFormat &f : formats)
		if (f.volumes_first && f.volume_name(path))
			return f.verdict(src, head, n, context);
	// The signatures at the first byte first, then those searched for.
	// A signature of a few bytes (OpenPGP's, mail's) may be met by other
	// bytes: a verdict that finds none of its format hands the file on.
	for (const bool searched : {false, true})
		for (const FileFormat &f : formats)
			if (f.searched == searched && f.signature(head, n)) {
				Classification c = f.verdict(src, head, n, context);
				if (c.verdict != Classification::Verdict::unrecognized)
					return c;
			}
	TailKept tail(src, head, n);
	// The archives after a self-extracting program are searched for in the
	// same first bytes by every format: they are read once.
	KeptSource ends(tail, stub_kept_bytes);
	// What a verdict finds for the look inside outlives this call, and so
	// must the source it reads: the file's own, not the bytes kept here.
	ByteSource &read_from = context.findings != nullptr ? src : static_cast<ByteSource &>(ends);
	for (const FileFormat &f : formats)
		if (f.ends_as != nullptr && f.ends_as(ends, head, n)) {
			Classification c = f.verdict(read_from, head, n, context);
			if (c.verdict != Classification::Verdict::unrecognized)
				return c;
		}
	for (const FileFormat &f : formats)
		if (f.volume_name != nullptr && f.volume_name(path))
			return f.verdict(read_from, head, n, context);
	return unrecognized_as(unrecognized_format);
}
