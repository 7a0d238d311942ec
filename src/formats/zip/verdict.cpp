// The ZIP package's kinds: the encryption of its entries by their flags,
// methods and extra fields, read from the local headers in the head and,
// when those cannot settle it, the central directory; an OpenDocument
// package by its manifest.
#include "formats/zip/verdict.h"

#include "formats/core/failure_text.h"
#include "formats/core/kinds.h"
#include "formats/core/findings.h"
#include "formats/core/kept_source.h"
#include "formats/zip/bank.h"
#include "formats/zip/members.h"
#include "formats/zip/odf.h"
#include "formats/zip/reader.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The encryption that an entry's flags, method and extra field declare:
// nullptr for none, "zip" for the ZIP format's traditional scheme (flag bit
// 0), "zip-aes" for method 99 with its AES extra field; `*bad` is set for
// method 99 without one.
const char *zip_entry_encryption(std::uint16_t flags, std::uint16_t method, std::string_view extra,
				 bool *bad)
{
	if (method == zip_method_aes) {
		if (zip_extra_has(extra, 0x9901))
			return kind::zip_aes;
		*bad = true;
		return nullptr;
	}
	return (flags & 1) != 0 ? kind::zip : nullptr;
}

// Walks the central directory of `zip` for the bank alone, offering
// `found` each encrypted entry; what the walk meets changes no verdict.
void offer_encrypted_entries(ZipReader &zip, ZipBankFindings *found)
{
	bool cut = false;
	const bool walked = zip.for_each_entry(
	    [&](const ZipCentralEntry &e, std::string_view name, std::string_view extra) {
		    bool bad = false;
		    if (zip_entry_encryption(e.flags, e.method, extra, &bad) != nullptr)
			    found->offer(e, name, extra);
		    cut = bad;
		    return !bad;
	    });
	found->walked = walked && !cut;
}

Classification zip_encrypted(const char *name)
{
	return with_password(encrypted_as(name), Classification::Password::required);
}

// The encryption that the local headers within the `head_len` bytes of
// `head` declare, which an encrypted one settles at no read (nullptr for
// none; `*bad_aes` set for an AES entry without its field). Whatever they
// show, the central directory is read too: a part added encrypted at the
// end of a plain package shows only there.
const char *head_encryption(const unsigned char *head, std::size_t head_len, bool *bad_aes)
{
	ZipLocalEntry first;
	zip_first_entry(head, head_len, &first);
	const char *found_kind = nullptr;
	if ((first.flags & 1) != 0 && first.method != zip_method_aes)
		found_kind = kind::zip;
	zip_local_headers(head, head_len, [&](const ZipLocalEntry &e) {
		// Past an entry whose end the header does not tell, a signature may
		// be data that look like a header: whatever it shows, only the
		// central directory can tell, so the walk of the head ends there.
		if (e.searched)
			return false;
		found_kind = zip_entry_encryption(e.flags, e.method, e.extra, bad_aes);
		return found_kind == nullptr && !*bad_aes;
	});
	return found_kind;
}

// Whether the local header of `e` lies in the file `zip` reads: any entry's
// but, in the last part of a split archive, those in its earlier parts.
bool in_this_part(const ZipReader &zip, const ZipCentralEntry &e)
{
	return !zip.split() || e.disk == zip.part();
}

// odf_kind on the package `zip`, whose directory gives `mimetype` and
// `manifest` (nullptr for an entry it lacks), when there is either: of a
// split archive, as far as the last part holds them. Regular without.
Classification odf_in_parts(ZipReader &zip, const ZipCentralEntry *mimetype, const ZipCentralEntry *manifest,
			    std::optional<std::string> *kept)
{
	if (mimetype == nullptr && manifest == nullptr)
		return {};
	if (manifest != nullptr && !in_this_part(zip, *manifest))
		return error_of("split ZIP archive: its OpenDocument manifest is in part " +
				std::to_string(manifest->disk + 1) + ", not in this last one");
	if (mimetype != nullptr && !in_this_part(zip, *mimetype))
		mimetype = nullptr;
	return odf_kind(zip, mimetype, manifest, kept);
}

// The verdict on a package whose end records are missing, as after a cut or
// damage, by the walk of all its local headers from the start: an encrypted
// header gives its kind; an OpenDocument manifest among them its verdict;
// one cut short, or a package of a mimetype cut before a manifest, is an
// error, since what the file lacks may have declared encryption; else it is
// regular. The bank finds nothing of it (`found`).
Classification classify_by_local_headers(ZipReader &zip, ZipBankFindings *found)
{
	if (found != nullptr)
		found->walked = false;
	const char *kind = nullptr;
	bool bad_aes = false, has_mimetype = false, manifest_seen = false, last_was_manifest = false;
	std::uint16_t manifest_method = 0;
	ManifestStream manifest;
	ZipWalkEnd end = ZipWalkEnd::stopped;
	const bool walked = zip.walk_local_headers(
	    [&](ZipWalkedEntry &w, std::function<bool(std::string_view)> *take) {
		    last_was_manifest = false;
		    kind = zip_entry_encryption(w.entry.flags, w.entry.method, w.extra, &bad_aes);
		    if (kind != nullptr || bad_aes)
			    return false;
		    if (w.name == odf_mimetype_name) {
			    has_mimetype = true;
		    } else if (w.name == odf_manifest_name && !manifest_seen) {
			    manifest_seen = last_was_manifest = true;
			    manifest_method = w.entry.method;
			    if (manifest_method != 0 && manifest_method != 8)
				    return false;
			    w.entry.what = "manifest";
			    *take = [&](std::string_view chunk) { return manifest.take(chunk); };
		    }
		    return true;
	    },
	    &end);
	if (kind != nullptr)
		return zip_encrypted(kind);
	if (bad_aes)
		return error_of("damaged ZIP package: an AES-encrypted entry has no AES extra field");
	if (manifest.encrypted())
		return encrypted_as(kind::odf);
	if (!walked)
		return error_of(zip.failure());
	if (manifest_seen && manifest_method != 0 && manifest_method != 8)
		return error_of("OpenDocument manifest compressed by unsupported method " +
				std::to_string(manifest_method));
	if (last_was_manifest && end == ZipWalkEnd::cut_short)
		return error_of("damaged ZIP package: no end of central directory record, and its manifest is "
				"cut short");
	if (manifest_seen)
		return manifest.verdict(true, !(last_was_manifest && end == ZipWalkEnd::stopped));
	if (has_mimetype && end == ZipWalkEnd::cut_short)
		return error_of("damaged ZIP package: no end of central directory record, and the file ends "
				"before its manifest");
	return {};
}

} // namespace

Classification classify_zip(ZipReader &zip, const unsigned char *head, std::size_t head_len,
			    ZipBankFindings *found)
{
	if (found != nullptr)
		found->from_verdict = true;
	// An archive after other bytes has its local headers where its
	// directory places them, not in the head.
	ZipLocalEntry first;
	if (!zip.embedded() && !zip_first_entry(head, head_len, &first))
		return error_of("damaged ZIP package: first local file header cut short");
	bool bad_aes = false;
	const char *found_kind = zip.embedded() ? nullptr : head_encryption(head, head_len, &bad_aes);
	if (found_kind != nullptr) {
		if (found != nullptr)
			offer_encrypted_entries(zip, found);
		return zip_encrypted(found_kind);
	}

	// Any other package, an archive or OpenDocument: its central directory.
	// For the bank, the walk goes on past the first encrypted entry to the
	// smallest one that holds the bytes of a check.
	bad_aes = false;
	ZipCentralEntry mimetype, manifest, locked;
	std::string locked_name;
	bool has_mimetype = false, has_manifest = false;
	bool cut = false;
	const bool walked = zip.for_each_entry(
	    [&](const ZipCentralEntry &e, std::string_view name, std::string_view extra) {
		    bool bad = false;
		    const char *k = zip_entry_encryption(e.flags, e.method, extra, &bad);
		    // Past the first encrypted entry the walk is the bank's alone:
		    // what it meets there changes no verdict, and ends the search.
		    if (bad) {
			    bad_aes = found_kind == nullptr;
			    cut = true;
			    return false;
		    }
		    if (k != nullptr && found_kind == nullptr) {
			    found_kind = k;
			    locked = e;
			    locked.what = "an encrypted entry";
			    locked_name.assign(name);
		    }
		    if (k != nullptr && found != nullptr)
			    found->offer(e, name, extra);
		    if (found_kind != nullptr)
			    return found != nullptr;
		    if (!has_mimetype && name == odf_mimetype_name) {
			    mimetype = e;
			    mimetype.what = "mimetype";
			    has_mimetype = true;
		    } else if (!has_manifest && name == odf_manifest_name) {
			    manifest = e;
			    manifest.what = "manifest";
			    has_manifest = true;
		    }
		    return true;
	    });
	if (!walked && found_kind == nullptr) {
		if (zip.directory_missing() && !zip.embedded())
			return classify_by_local_headers(zip, found);
		return error_of(zip.failure());
	}
	if (bad_aes)
		return error_of("damaged ZIP package: an AES-encrypted entry has no AES extra field");
	if (found != nullptr)
		found->walked = walked && !cut;
	// An entry the directory calls encrypted and its local header does not
	// would open in a reader that trusts the header: damage, not a guess.
	std::uint64_t data = 0;
	if (found_kind != nullptr && in_this_part(zip, locked) && !zip.check_local_header(locked, locked_name, &data))
		return error_of(zip.failure());
	if (found_kind != nullptr)
		return zip_encrypted(found_kind);
	return odf_in_parts(zip, has_mimetype ? &mimetype : nullptr, has_manifest ? &manifest : nullptr,
			    found != nullptr ? &found->manifest : nullptr);
}

Classification classify_zip(ByteSource &src, const unsigned char *head, std::size_t head_len)
{
	ZipReader zip(src, head, head_len);
	return classify_zip(zip, head, head_len, nullptr);
}

namespace {

// Bytes of the file that the verdict keeps for those that read it after it
// (the bank, the look inside): its head, end records and central directory
// of all but the largest packages, read once.
constexpr std::size_t kept_bytes = 1u << 20;

// What the verdict on a ZIP archive hands to the look inside: its reader,
// with the end records found, over a copy of the head that the reader
// points into and a source that keeps what the verdict read.
class ZipFindings final : public Findings {
public:
	ZipFindings(ByteSource &src, const unsigned char *head, std::size_t n)
	    : kept_(src, kept_bytes), head_(head, head + n), zip_(kept_, head_.data(), n)
	{
		kept_.keep(0, head, n);
		if (!is_zip_signature(head, n))
			zip_.set_embedded();
	}

	std::string_view archive_extension() const override { return "zip"; }
	std::unique_ptr<MemberReader> members() override
	{
		// The members' data are read once: none of them is kept.
		kept_.freeze();
		return zip_members(kept_, zip_, head_.data(), head_.size());
	}

	const unsigned char *head() const { return head_.data(); }
	KeptSource &source() { return kept_; }
	ZipReader &zip() { return zip_; }

private:
	KeptSource kept_;
	std::vector<unsigned char> head_;
	ZipReader zip_;
};

// The verdict on the package that `zip` reads, over `src`, with the bank
// tried when `context` has one and it needs a password; a read that the
// bank's check found refused is the verdict's error.
Classification zip_verdict_with(ZipReader &zip, KeptSource &src, const unsigned char *head, std::size_t n,
				const VerdictContext &context)
{
	// OpenDocument and the ZIP format's own encryption have no password
	// that their applications try by themselves.
	ZipBankFindings found;
	Classification c =
	    required_if_encrypted(classify_zip(zip, head, n, context.bank != nullptr ? &found : nullptr));
	// A split archive's entries lie in its other parts, which are not read.
	if (!bank_applies(c, context) || zip.split())
		return c;
	c = zip_with_bank(zip, src, std::move(c), found, *context.bank);
	return with_bank_reads(std::move(c), src.refused());
}

// Whether the file in `src` holds a whole archive, not split: a part's name
// on a whole archive does not make it a part.
bool holds_whole_archive(ByteSource &src, const unsigned char *head, std::size_t n)
{
	ZipReader zip(src, head, n);
	if (!is_zip_signature(head, n))
		zip.set_embedded();
	return zip.locate() && !zip.split();
}

} // namespace

unsigned zip_part_number(std::string_view path)
{
	const std::size_t dot = path.rfind('.');
	if (dot == std::string_view::npos || path.size() - dot < 4 || (path[dot + 1] != 'z' && path[dot + 1] != 'Z'))
		return 0;
	const std::string_view digits = path.substr(dot + 2);
	// Info-ZIP's zip numbers up to 99,999 parts.
	if (digits.size() > 5)
		return 0;
	unsigned number = 0;
	for (const char c : digits) {
		if (c < '0' || c > '9')
			return 0;
		number = number * 10 + static_cast<unsigned>(c - '0');
	}
	return number;
}

bool is_zip_part_name(std::string_view path)
{
	return zip_part_number(path) != 0;
}

bool zip_ends_as_zip(ByteSource &src, const unsigned char *head, std::size_t n)
{
	ZipReader zip(src, head, n);
	zip.set_embedded();
	if (!zip.locate())
		return zip.split();
	// The directory's first entry has its local header where the directory
	// places it, unless it lies in another part.
	bool first = true, placed = false;
	const bool walked = zip.for_each_entry([&](const ZipCentralEntry &e, std::string_view name, std::string_view) {
		if (!first)
			return false;
		first = false;
		std::uint64_t data = 0;
		placed = !in_this_part(zip, e) || zip.check_local_header(e, name, &data);
		return false;
	});
	return walked && placed;
}

Classification zip_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
	if (const unsigned part = zip_part_number(context.path); part != 0 && !holds_whole_archive(src, head, n))
		return error_of("part " + std::to_string(part) +
				" of a split ZIP archive: its central directory is in the .zip part");
	const bool embedded = !is_zip_signature(head, n);
	if (context.findings != nullptr) {
		auto findings = std::make_unique<ZipFindings>(src, head, n);
		Classification c = zip_verdict_with(findings->zip(), findings->source(), findings->head(), n, context);
		*context.findings = std::move(findings);
		return c;
	}
	// The bank reads the package after the verdict: through a source that
	// keeps what the verdict read, none of it again.
	if (context.bank != nullptr) {
		KeptSource kept(src, kept_bytes);
		kept.keep(0, head, n);
		ZipReader zip(kept, head, n);
		if (embedded)
			zip.set_embedded();
		return zip_verdict_with(zip, kept, head, n, context);
	}
	ZipReader zip(src, head, n);
	if (embedded)
		zip.set_embedded();
	return required_if_encrypted(classify_zip(zip, head, n, nullptr));
}
