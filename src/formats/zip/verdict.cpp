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

} // namespace

Classification classify_zip(ZipReader &zip, const unsigned char *head, std::size_t head_len,
			    ZipBankFindings *found)
{
	if (found != nullptr)
		found->from_verdict = true;
	ZipLocalEntry first;
	if (!zip_first_entry(head, head_len, &first))
		return error_of("damaged ZIP package: first local file header cut short");

	// The local headers within the head: an encrypted one settles it at no
	// read. Whatever they show, the central directory is read too: a part
	// added encrypted at the end of a plain package shows only there.
	const char *found_kind = nullptr;
	bool bad_aes = false;
	if ((first.flags & 1) != 0 && first.method != zip_method_aes)
		found_kind = kind::zip;
	zip_local_headers(head, head_len, [&](const ZipLocalEntry &e) {
		// Past an entry whose end the header does not tell, a signature may
		// be data that look like a header: whatever it shows, only the
		// central directory can tell, so the walk of the head ends there.
		if (e.searched)
			return false;
		found_kind = zip_entry_encryption(e.flags, e.method, e.extra, &bad_aes);
		return found_kind == nullptr && !bad_aes;
	});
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
	if (!walked && found_kind == nullptr)
		return error_of(zip.failure());
	if (bad_aes)
		return error_of("damaged ZIP package: an AES-encrypted entry has no AES extra field");
	if (found != nullptr)
		found->walked = walked && !cut;
	// An entry the directory calls encrypted and its local header does not
	// would open in a reader that trusts the header: damage, not a guess.
	std::uint64_t data = 0;
	if (found_kind != nullptr && !zip.check_local_header(locked, locked_name, &data))
		return error_of(zip.failure());
	if (found_kind != nullptr)
		return zip_encrypted(found_kind);
	if (!has_mimetype && !has_manifest)
		return {};
	return odf_kind(zip, has_mimetype ? &mimetype : nullptr, has_manifest ? &manifest : nullptr,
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
	if (!bank_applies(c, context))
		return c;
	c = zip_with_bank(zip, src, std::move(c), found, *context.bank);
	return with_bank_reads(std::move(c), src.refused());
}

} // namespace

Classification zip_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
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
		return zip_verdict_with(zip, kept, head, n, context);
	}
	ZipReader zip(src, head, n);
	return required_if_encrypted(classify_zip(zip, head, n, nullptr));
}
