// Fuzz target: the 7z check never reads outside the file and makes a bounded
// number of reads, and gives the same verdict from a head of 4 KiB as from
// the whole of a small file; on archives built from the input by sevenz_writer.h
// (entries stored or marked as AES, the header plain, LZMA, LZMA2 or marked
// as AES) it agrees with what the writer put in, and once such an archive is
// damaged anywhere but in its signature and its entries' data, which are
// never read, an encrypted one never comes out regular; damage is never
// regular: a cut, a changed byte of a header that a CRC covers, a packed
// stream stated past the file's end, nor a listing that finds its packed
// streams past the end.
#include "formats/rar/verdict.h"
#include "formats/sevenz/verdict.h"
#include "formats/format_table.h"
#include "sevenz_writer.h"

#include "formats/sevenz/members.h"
#include "formats/sevenz/reader.h"

#include "checked_source.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// AddressSanitizer keeps freed memory aside, up to 256 MiB, and the fuzzer's
// -rss_limit_mb counts it: a smaller quarantine leaves the limit to what
// the target itself holds (.ci/run runs this one at 256 MB).
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=16"; }

namespace {

using Verdict = Classification::Verdict;


Classification run(const std::string &f)
{
	CheckedSource src(f);
	const Classification c = classify(src, "fuzz.7z");
	// The head, then the reader's own reads.
	require(src.reads <= 1 + sevenz_max_reads);
	require((c.verdict == Verdict::encrypted) == (c.kind != nullptr));
	require((c.verdict == Verdict::error) == !c.reason.empty());
	require_same_from_any_head(f, "fuzz.7z", sevenz_verdict, is_sevenz_signature, 1 + sevenz_max_reads);
	// What the verdict passes, the listing of the look inside does not find
	// past the file's end.
	if (c.verdict == Verdict::regular) {
		MemorySource mem(f);
		const Status listed = sevenz_members(mem)->for_each([](const ArchiveMember &) { return true; });
		require(listed.text().find("packed streams lie past") == std::string::npos);
	}
	return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < 1)
		return 0;
	if ((data[0] & 1) == 0) {
		// Raw bytes after the signature.
		run(std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(reinterpret_cast<const char *>(data + 1), size - 1));
		return 0;
	}
	FuzzedDataProvider in(data + 1, size - 1);
	std::vector<SevenEntry> entries;
	bool any_encrypted = false;
	std::size_t data_bytes = 0;
	for (int k = in.ConsumeIntegralInRange(0, 6); k > 0; --k) {
		SevenEntry e{"f" + std::to_string(k), std::string(in.ConsumeIntegralInRange<std::size_t>(0, 300), 'd'),
			     in.ConsumeIntegralInRange(0, 3) == 0};
		any_encrypted = any_encrypted || e.encrypted;
		data_bytes += e.data.size();
		entries.push_back(e);
	}
	SevenLayout layout;
	layout.header = static_cast<SevenLayout::Header>(in.ConsumeIntegralInRange(0, 3));
	layout.empty_files = in.ConsumeBool();
	// An empty file has no folder, so nothing of it is encrypted.
	if (layout.empty_files)
		any_encrypted = std::any_of(entries.begin(), entries.end(),
					    [](const SevenEntry &e) { return e.encrypted && !e.data.empty(); });
	const std::string f = seven_archive(entries, layout);
	// The first packed stream stated past the file's end: damage, whatever
	// else the archive is, unless an encrypted header hides it.
	if (!entries.empty() && !(layout.empty_files && entries[0].data.empty()) &&
	    layout.header != SevenLayout::Header::aes && in.ConsumeBool()) {
		SevenLayout past = layout;
		past.claimed_packed = f.size() + in.ConsumeIntegralInRange<std::uint64_t>(0, std::uint64_t{1} << 40);
		require(run(seven_archive(entries, past)).verdict == Verdict::error);
	}
	const Classification got = run(f);
	const char *want = layout.header == SevenLayout::Header::aes ? "7z-aes-names"
			   : any_encrypted			     ? "7z-aes"
								     : nullptr;
	require(want == nullptr ? got.verdict == Verdict::regular
				: got.verdict == Verdict::encrypted && std::strcmp(got.kind, want) == 0);
	const bool encrypted = want != nullptr;

	// One cut, one changed byte outside the signature and the entries'
	// data (which are never read), or many changes, at chosen places. A
	// header's CRC-32 detects any one changed byte; a cut leaves the end
	// header past the end.
	const int mode = in.ConsumeIntegralInRange(0, 2);
	std::string d = f;
	// Whether the damage is in bytes a CRC covers (or a cut): the signature
	// header but its minor version, and a plain or encoded end header, not
	// the packed header, whose last bytes a decoder may never need.
	const std::size_t end_header = f.size() - static_cast<std::size_t>(read_le32(f, 20));
	bool covered = true;
	do {
		if (in.remaining_bytes() < 5)
			break;
		const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % d.size();
		const auto v = in.ConsumeIntegral<std::uint8_t>();
		if (mode == 0) {
			d.resize(std::max<std::size_t>(at, 6));
		} else if (at >= 6 && (at < 32 || at >= 32 + data_bytes)) {
			covered = covered && at != 7 && (at < 32 || at >= end_header);
			d[at] = static_cast<char>(v);
		}
	} while (mode == 2);
	const Classification damaged = run(d);
	if (encrypted && mode != 2)
		require(damaged.verdict != Verdict::regular);
	if (mode != 2 && covered && d != f)
		require(damaged.verdict != Verdict::regular);
	return 0;
}
