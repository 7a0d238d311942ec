// Fuzz target: the RAR check never reads outside the file and makes a
// bounded number of reads, and gives the same verdict from a head of 4 KiB
// as from the whole of a small file; on RAR 4 and RAR 5 archives built from the input
// by rar_writer.h (entries stored or encrypted, headers encrypted, volumes,
// RAR 2.x comments), alone or after a self-extracting stub, it agrees with
// what the writer put in; an encrypted RAR 5 one, cut
// anywhere or with one byte changed anywhere but in its signature and its
// entries' data (which are never read), never comes out regular, nor a
// RAR 4 one with encrypted headers cut past its main header.
#include "rar_writer.h"
#include "formats/rar/verdict.h"
#include "formats/sevenz/verdict.h"
#include "formats/format_table.h"

#include "formats/rar/reader.h"

#include "checked_source.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Verdict = Classification::Verdict;


Classification run(const std::string &f)
{
	CheckedSource src(f);
	const Classification c = classify(src, "fuzz.rar");
	require(src.reads <= 1 + rar_max_reads);
	require((c.verdict == Verdict::encrypted) == (c.kind != nullptr));
	require((c.verdict == Verdict::error) == !c.reason.empty());
	require_same_from_any_head(f, "fuzz.rar", rar_verdict, is_rar_signature, 1 + rar_max_reads);
	return c;
}

// Where the entries' data lie in the archive `f` that the writer made of
// `entries`, which the walk skips by their sizes: from the end, each
// entry's data just before the next header.
std::vector<std::pair<std::size_t, std::size_t>> entries_data(const std::string &f, const std::vector<RarEntry> &entries,
							       bool five, bool end)
{
	std::vector<std::pair<std::size_t, std::size_t>> areas;
	std::size_t at = f.size() - (!end ? 0 : five ? rar5_header(5, 0, vint_bytes(0)).size() : 7);
	for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
		const std::size_t padded = (e->data.size() + 15) / 16 * 16;
		const std::size_t n = !e->encrypted ? e->data.size() : five ? padded : padded + 16;
		areas.emplace_back(at - n, at);
		at -= (five ? rar5_file(*e) : rar4_file(*e)).size();
	}
	return areas;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < 1)
		return 0;
	if ((data[0] & 1) == 0) {
		// Raw bytes after a signature of either format.
		const std::string sig = (data[0] & 2) != 0 ? std::string("Rar!\x1a\x07\x01\x00", 8)
							   : std::string("Rar!\x1a\x07\x00", 7);
		run(sig + std::string(reinterpret_cast<const char *>(data + 1), size - 1));
		return 0;
	}
	FuzzedDataProvider in(data + 1, size - 1);
	const bool five = in.ConsumeBool();
	std::vector<RarEntry> entries;
	bool any_encrypted = false;
	for (int k = in.ConsumeIntegralInRange(0, 6); k > 0; --k) {
		RarEntry e{"f" + std::to_string(k), std::string(in.ConsumeIntegralInRange<std::size_t>(0, 300), 'd'),
			   in.ConsumeIntegralInRange(0, 3) == 0};
		if (!five && in.ConsumeIntegralInRange(0, 3) == 0)
			e.comment = "about " + e.name;
		any_encrypted = any_encrypted || e.encrypted;
		entries.push_back(e);
	}
	RarLayout layout;
	layout.encrypted_headers = in.ConsumeIntegralInRange(0, 3) == 0;
	layout.volume = in.ConsumeBool();
	layout.first_volume = in.ConsumeBool();
	layout.end = !five || in.ConsumeIntegralInRange(0, 7) != 0;
	if (!five && in.ConsumeBool())
		layout.main_comment = "archive note\r\n";
	const std::string f = five ? rar5_archive(entries, layout) : rar4_archive(entries, layout);
	const Classification got = run(f);
	const char *want = layout.encrypted_headers ? (five ? "rar5-names" : "rar4-names")
			   : any_encrypted	    ? (five ? "rar5" : "rar4")
						    : nullptr;
	// RAR 5 archives end with an end header: without one, damage.
	if (want == nullptr)
		require(got.verdict == (layout.end ? Verdict::regular : Verdict::error));
	else
		require(got.verdict == Verdict::encrypted && std::strcmp(got.kind, want) == 0);
	// After a self-extracting stub, the same verdict.
	if (in.ConsumeBool()) {
		const std::string stub = "MZ" + rar_noise(in.ConsumeIntegralInRange<std::size_t>(0, 70000), 41);
		const std::string after_stub = stub + f;
		CheckedSource src(after_stub);
		const Classification after = classify(src, "fuzz.exe");
		require(src.reads <= 5 + rar_max_reads);
		require(after.verdict == got.verdict && after.reason == got.reason);
		require(got.kind == nullptr || std::strcmp(after.kind, got.kind) == 0);
	}

	const std::vector<std::pair<std::size_t, std::size_t>> data_areas =
	    layout.encrypted_headers ? std::vector<std::pair<std::size_t, std::size_t>>{}
				     : entries_data(f, entries, five, layout.end);
	auto in_data = [&](std::size_t at) {
		for (const auto &[from, to] : data_areas)
			if (at >= from && at < to)
				return true;
		return false;
	};
	const std::size_t sig = five ? 8 : 7;
	// One cut, one changed byte, or many changes, at chosen places.
	const int mode = in.ConsumeIntegralInRange(0, 2);
	std::string d = f;
	do {
		if (in.remaining_bytes() < 5)
			break;
		const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % d.size();
		const auto v = in.ConsumeIntegral<std::uint8_t>();
		if (mode == 0) {
			d.resize(std::max(at, sig));
		} else if (at >= sig && !in_data(at) && d[at] != static_cast<char>(v)) {
			d[at] = static_cast<char>(v);
		}
	} while (mode == 2 && !d.empty());
	const Classification damaged = run(d);
	if (want == nullptr || mode == 2)
		return 0;
	// RAR 5 headers carry a CRC-32, which any one changed byte breaks, and
	// the archive its end header; RAR 4 headers carry only 16 bits of one,
	// which a changed byte may match, and a RAR 4 archive cut at a header
	// is whole, as old ones are.
	if (five || (layout.encrypted_headers && mode == 0 && d.size() >= sig + 13))
		require(damaged.verdict != Verdict::regular);
	return 0;
}
