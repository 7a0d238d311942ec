// The ZIP package's kinds: the encryption of its entries by their flags,
// methods and extra fields, read from the local headers in the head and,
// when those cannot settle it, the central directory; an OpenDocument
// package by its manifest.
#include "formats/zip/verdict.h"

#include "formats/core/failure_text.h"
#include "formats/core/kinds.h"
#include "formats/zip/odf.h"
#include "formats/zip/reader.h"
#include "formats/zip/bank.h"

#include <string_view>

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

Classification zip_encrypted(const char *name)
{
	return with_password(encrypted_as(name), Classification::Password::required);
}

} // namespace

Classification classify_zip(ByteSource &src, const unsigned char *head, std::size_t head_len)
{
	ZipLocalEntry first;
	if (!zip_first_entry(head, head_len, &first))
		return error_of("damaged ZIP package: first local file header cut short");

	// The local headers within the head: an encrypted one settles it at no
	// read. Whatever they show, the central directory is read too: a part
	// added encrypted at the end of a plain package shows only there.
	const char *found = nullptr;
	bool bad_aes = false;
	if ((first.flags & 1) != 0 && first.method != zip_method_aes)
		found = kind::zip;
	zip_local_headers(head, head_len, [&](const ZipLocalEntry &e) {
		// Past an entry whose end the header does not tell, a signature may
		// be data that look like a header: whatever it shows, only the
		// central directory can tell, so the walk of the head ends there.
		if (e.searched)
			return false;
		found = zip_entry_encryption(e.flags, e.method, e.extra, &bad_aes);
		return found == nullptr && !bad_aes;
	});
	if (found != nullptr)
		return zip_encrypted(found);

	// Any other package, an archive or OpenDocument: its central directory.
	ZipReader zip(src, head, head_len);
	bad_aes = false;
	ZipCentralEntry mimetype, manifest, locked;
	std::string locked_name;
	bool has_mimetype = false, has_manifest = false;
	const bool walked = zip.for_each_entry(
	    [&](const ZipCentralEntry &e, std::string_view name, std::string_view extra) {
		    found = zip_entry_encryption(e.flags, e.method, extra, &bad_aes);
		    if (found != nullptr) {
			    locked = e;
			    locked.what = "an encrypted entry";
			    locked_name.assign(name);
		    }
		    if (found != nullptr || bad_aes)
			    return false;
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
	if (!walked)
		return error_of(zip.failure());
	if (bad_aes)
		return error_of("damaged ZIP package: an AES-encrypted entry has no AES extra field");
	// An entry the directory calls encrypted and its local header does not
	// would open in a reader that trusts the header: damage, not a guess.
	std::uint64_t data = 0;
	if (found != nullptr && !zip.check_local_header(locked, locked_name, &data))
		return error_of(zip.failure());
	if (found != nullptr)
		return zip_encrypted(found);
	if (!has_mimetype && !has_manifest)
		return {};
	return odf_kind(zip, has_mimetype ? &mimetype : nullptr, has_manifest ? &manifest : nullptr);
}

Classification zip_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &context)
{
	// OpenDocument and the ZIP format's own encryption have no password
	// that their applications try by themselves.
	Classification c = required_if_encrypted(classify_zip(src, head, n));
	return bank_applies(c, context) ? zip_with_bank(src, head, n, std::move(c), *context.bank) : c;
}
