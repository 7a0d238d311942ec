// Fuzz target: the 7z check never reads outside the file and makes a bounded
// number of reads, and gives the same verdict from a head of 4 KiB as from
// the whole of a small file; on archives built from the input by sevenz_writer.h
// (entries stored or marked as AES, the header plain, LZMA, LZMA2 or marked
// as AES) it agrees with what the writer put in, and once such an archive is
// damaged anywhere but in its signature and its entries' data, which are
// never read, an encrypted one never comes out regular.
#include "formats/rar/verdict.h"
#include "formats/sevenz/verdict.h"
#include "formats/format_table.h"
#include "sevenz_writer.h"

#include "formats/sevenz/reader.h"

#include "checked_source.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
	const std::string f = seven_archive(entries, layout);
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
	do {
		if (in.remaining_bytes() < 5)
			break;
		const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % d.size();
		const auto v = in.ConsumeIntegral<std::uint8_t>();
		if (mode == 0)
			d.resize(std::max<std::size_t>(at, 6));
		else if (at >= 6 && (at < 32 || at >= 32 + data_bytes))
			d[at] = static_cast<char>(v);
	} while (mode == 2);
	const Classification damaged = run(d);
	if (encrypted && mode != 2)
		require(damaged.verdict != Verdict::regular);
	return 0;
}
