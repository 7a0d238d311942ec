// Fuzz target: the look inside archives stays within its bounds on any
// bytes (read as a ZIP or, by its head, a 7z archive), and an encrypted document packed in a plain archive built from the
// input (beside fuzzed members, nested or not, stored or deflated, the whole
// in a stored 7z archive or not) is never
// reported regular: it is encrypted, or the look stopped at a bound before
// it and said so.
#include "formats/format_table.h"
#include "inside/inside.h"
#include "sevenz_writer.h"
#include "zip_writer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// AddressSanitizer keeps freed memory aside, up to 256 MiB, and the fuzzer's
// -rss_limit_mb counts it: a smaller quarantine leaves the limit to what
// the target itself holds (.ci/run runs this one at 256 MB).
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=16"; }

namespace {

using Verdict = Classification::Verdict;

void require(bool ok)
{
	if (!ok)
		std::abort();
}

// Small bounds, so that a run costs little whatever the input.
InsideOptions fuzz_options()
{
	InsideOptions o;
	o.limits.max_depth = 3;
	o.limits.max_member = 1u << 20;
	o.limits.max_held = 2u << 20;
	o.limits.max_total = 4u << 20;
	o.limits.max_checked = 40;
	o.limits.max_listed = 200;
	o.limits.ratio_grace = 64u << 10;
	o.wanted = [](std::string_view name) {
		return !name.ends_with(".txt");
	};
	return o;
}

// The encrypted documents: ZIP packages whose one entry is encrypted, by
// the format's own scheme or AES, named as a document.
std::string locked_document(bool aes)
{
	ZipEntry e("word/document.xml", "ciphertext", false, false, !aes);
	e.aes = aes;
	return zip_package({e});
}

constexpr const char *locked_name = "zz-locked.docx";
constexpr const char *names[] = {"a.pdf", "b.zip", "c.txt", "d/e.xlsx", "f.doc", "g.zip"};

// A plain archive of fuzzed members, the locked document among them at a
// fuzzed place; a member named .zip may be such an archive itself.
std::string build(FuzzedDataProvider &in, int depth, bool *holds_locked)
{
	std::vector<ZipEntry> entries;
	const int count = in.ConsumeIntegralInRange(0, 4);
	const int locked_at = *holds_locked ? -1 : in.ConsumeIntegralInRange(0, count);
	for (int k = 0; k <= count; ++k) {
		if (k == locked_at) {
			entries.emplace_back(locked_name, locked_document(in.ConsumeBool()), in.ConsumeBool());
			*holds_locked = true;
			continue;
		}
		if (k == count)
			break;
		const std::string name = in.PickValueInArray(names);
		bool inner_locked = true; // a nested archive holds none of its own
		std::string data = name.ends_with(".zip") && depth < 3 && in.ConsumeBool()
				       ? build(in, depth + 1, &inner_locked)
				       : in.ConsumeRandomLengthString(4096);
		if (in.ConsumeBool() && !data.empty())
			data = std::string(in.ConsumeIntegralInRange<std::size_t>(1, 200000), data[0]);
		entries.emplace_back(name, std::move(data), in.ConsumeBool());
	}
	return zip_package(entries);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const InsideOptions o = fuzz_options();
	FuzzedDataProvider in(data, size);
	Status failed;
	if (in.ConsumeBool()) {
		// Any bytes as an archive: no crash, and the bounds hold.
		const std::string bytes = in.ConsumeRemainingBytesAsString();
		MemorySource src(bytes);
		// Named as the archive its head says, so that each reader is reached.
		const char *name = bytes.starts_with("7z\xBC\xAF\x27\x1C") ? "x.7z" : "x.zip";
		const std::vector<MemberCheck> got = look_inside(src, name, o, &failed);
		require(got.size() <= 2 * o.limits.max_checked + 1);
		for (const MemberCheck &m : got)
			require(!m.names.empty() && m.names.size() <= o.limits.max_depth);
		return 0;
	}
	bool holds_locked = false;
	std::string archive = build(in, 1, &holds_locked);
	// The locked document one level deeper, when the fuzzer says so.
	if (in.ConsumeBool())
		archive = zip_package({{"outer.zip", archive, in.ConsumeBool()}});
	const char *name = "x.zip";
	if (in.ConsumeBool()) {
		archive = seven_archive({{"outer.zip", archive}});
		name = "x.7z";
	}
	MemorySource src(archive);
	const std::vector<MemberCheck> got = look_inside(src, name, o, &failed);
	require(failed.ok());
	// A stored member's bytes may make the archive's head look like another
	// format's ("%PDF-"): it is then not looked inside, and not regular.
	if (got.empty() && classify(src, name).verdict != Verdict::regular)
		return 0;
	bool seen = false, stopped = false;
	for (const MemberCheck &m : got) {
		if (m.names.back() == locked_name) {
			require(m.classification.verdict == Verdict::encrypted);
			seen = true;
		}
		if (m.classification.verdict == Verdict::error &&
		    m.classification.reason.starts_with("not checked: "))
			stopped = true;
	}
	require(seen || stopped);
	return 0;
}
