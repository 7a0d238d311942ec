// The structural check: one read of a file's head, then the reader of its
// container, a compound file, a ZIP package or a PDF, and the rules of the
// formats stored in it; for an encrypted file, the check of its password
// verifier against the password that its application tries by itself.
#include "scanner/classify.h"

#include "crypto/binary_verifier.h"
#include "crypto/ooxml_verifier.h"
#include "crypto/pdf_verifier.h"
#include "formats/biff.h"
#include "formats/cfb.h"
#include "formats/odf.h"
#include "formats/ooxml.h"
#include "formats/pdf.h"
#include "formats/pdf_security.h"
#include "formats/ppt.h"
#include "formats/word.h"
#include "text/little_endian.h"
#include "formats/zip.h"
#include "platform/error_text.h"
#include "scanner/archive_classify.h"
#include "scanner/document_name.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using Password = Classification::Password;

// UserEditAtoms that the search for the encryption session's persist
// directory entry follows back from the current one.
constexpr int ppt_max_edits = 16;

// Bytes of a CryptSession10Container that are read: its header, then far
// more than the encryption header and verifier that it holds take.
constexpr std::size_t ppt_max_session_bytes = ppt_record_header_bytes + 4096;

bool is_encrypted(const Classification &c)
{
	return c.verdict == Classification::Verdict::encrypted;
}

// Returns the encrypted verdict `c` with the answer of a verifier check.
Classification answered(Classification c, const PasswordAnswer &a)
{
	switch (a.need) {
	case PasswordNeed::required:
		return with_password(std::move(c), Password::required);
	case PasswordNeed::default_password:
		// The answer's text is one of the literals of crypto/password.h.
		return with_password(std::move(c), Password::default_password, a.password.data());
	case PasswordNeed::unknown:
		break;
	}
	return with_password(std::move(c), Password::unknown);
}

// Returns the verdict when a read that the verifier check needs failed: an
// error when the source failed it; otherwise the encrypted verdict `c`,
// whose need stays unknown, since the damage lies past what tells its kind.
Classification unread(const CfbReader &cfb, Classification c)
{
	if (cfb.read_failed())
		return error_of(cfb.error());
	return with_password(std::move(c), Password::unknown);
}

// Returns `c` with the answer required when it is encrypted: the kinds that
// have no password of their application's.
Classification required_if_encrypted(Classification c)
{
	return is_encrypted(c) ? with_password(std::move(c), Password::required) : c;
}

// Returns the verdict on the workbook stream `book` whose first `n` bytes
// are at `bytes`, with the answer of its FILEPASS record's verifier: read
// on from the stream when the record runs past those bytes.
Classification xls_verdict(CfbReader &cfb, const CfbEntry &book, const unsigned char *bytes, std::size_t n)
{
	XlsFilepass where;
	Classification c = xls_kind(bytes, n, &where);
	if (!is_encrypted(c))
		return c;
	const std::size_t len = std::min(where.len, filepass_max_bytes);
	if (where.at + len <= n)
		return answered(std::move(c), xls_password_need({bytes + where.at, len}, where.biff5));
	std::vector<unsigned char> payload(len);
	const long long got = cfb.read_stream_at(book, where.at, payload.data(), len);
	if (got < 0)
		return unread(cfb, std::move(c));
	return answered(std::move(c),
			xls_password_need({payload.data(), static_cast<std::size_t>(got)}, where.biff5));
}

// Returns the offset in the PowerPoint Document stream `doc` of the
// CryptSession10Container: the persist directory entry of the session that
// the UserEditAtom at `edit` names, in its own directory or in those of the
// edits before it. Returns nothing when the records do not lead there or a
// read failed (cfb.read_failed() tells which).
std::optional<std::uint64_t> crypt_session_offset(CfbReader &cfb, const CfbEntry &doc, std::uint64_t edit)
{
	unsigned char atom[ppt_user_edit_bytes];
	std::uint32_t session = 0;
	std::vector<unsigned char> directory;
	for (int k = 0; k < ppt_max_edits; ++k) {
		PptUserEdit e;
		const long long got = cfb.read_stream_at(doc, edit, atom, sizeof atom);
		if (got < 0 || !ppt_user_edit(atom, static_cast<std::size_t>(got), e))
			return std::nullopt;
		if (k == 0) {
			if (!e.has_session)
				return std::nullopt;
			session = e.session;
		}
		unsigned char head[ppt_record_header_bytes];
		if (cfb.read_stream_at(doc, e.persist_directory, head, sizeof head) !=
		    static_cast<long long>(sizeof head))
			return std::nullopt;
		directory.resize(static_cast<std::size_t>(
		    std::min<std::uint64_t>(sizeof head + std::uint64_t{le32(head + 4)}, cfb_max_read)));
		const long long n = cfb.read_stream_at(doc, e.persist_directory, directory.data(), directory.size());
		if (n < 0)
			return std::nullopt;
		const long long at = ppt_persist_offset(directory.data(), static_cast<std::size_t>(n), session);
		if (at >= 0)
			return static_cast<std::uint64_t>(at);
		if (e.last_edit == 0)
			return std::nullopt;
		edit = e.last_edit;
	}
	return std::nullopt;
}

// Returns the verdict on a presentation whose Current User stream starts
// with the `n` bytes at `user` and whose PowerPoint Document stream is
// `doc`, with the answer of its CryptSession10Container's verifier.
Classification ppt_verdict(CfbReader &cfb, const CfbEntry &doc, const unsigned char *user, std::size_t n)
{
	Classification c = ppt_kind(user, n);
	if (!is_encrypted(c))
		return c;
	const long long edit = ppt_current_edit(user, n);
	const auto at = edit < 0 ? std::nullopt : crypt_session_offset(cfb, doc, static_cast<std::uint64_t>(edit));
	if (!at)
		return unread(cfb, std::move(c));
	unsigned char head[ppt_record_header_bytes];
	if (cfb.read_stream_at(doc, *at, head, sizeof head) != static_cast<long long>(sizeof head))
		return unread(cfb, std::move(c));
	std::vector<unsigned char> container(static_cast<std::size_t>(
	    std::min<std::uint64_t>(sizeof head + std::uint64_t{le32(head + 4)}, ppt_max_session_bytes)));
	const long long got = cfb.read_stream_at(doc, *at, container.data(), container.size());
	if (got < 0)
		return unread(cfb, std::move(c));
	return answered(std::move(c), ppt_password_need({container.data(), static_cast<std::size_t>(got)}));
}

// Returns the verdict on the encrypted package in the root storage that
// holds `top`, with the answer of its verifier for the standard and agile
// kinds; for a package that the decrypted part names do not place, whether
// `path` has a workbook's extension decides.
Classification package_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, std::string_view path)
{
	Classification c = encrypted_package_kind(cfb, top);
	if (!is_encrypted(c))
		return c;
	const std::string_view kind = c.kind;
	// Rights management needs an account's rights; an extensible scheme
	// names a provider that no check here knows.
	if (kind != "ooxml-standard" && kind != "ooxml-agile")
		return c;
	const CfbEntry *info = find_entry(top, "EncryptionInfo", CfbEntry::stream);
	const CfbEntry *package = find_entry(top, "EncryptedPackage", CfbEntry::stream);
	if (info == nullptr || package == nullptr)
		return c;
	std::vector<unsigned char> info_bytes(
	    static_cast<std::size_t>(std::min<std::uint64_t>(info->size, cfb_max_read)));
	const long long info_got = cfb.read_stream(*info, info_bytes.data(), info_bytes.size());
	if (info_got < 0)
		return unread(cfb, std::move(c));
	std::vector<unsigned char> head(package_head_bytes);
	const long long head_got = cfb.read_stream(*package, head.data(), head.size());
	if (head_got < 0)
		return unread(cfb, std::move(c));
	return answered(std::move(c),
			ooxml_password_need({info_bytes.data(), static_cast<std::size_t>(info_got)},
					    {head.data(), static_cast<std::size_t>(head_got)},
					    is_workbook_name(path)));
}

Classification classify_compound(ByteSource &src, const unsigned char *head, std::size_t n,
				  std::string_view path)
{
	CfbReader cfb(src, head, n);
	std::vector<CfbEntry> top;
	if (!cfb.open() || !cfb.children(cfb.root(), top))
		return error_of(cfb.error());

	unsigned char bytes[xls_scan_bytes];
	// Reads the start of `stream` into `bytes`; -1 leaves cfb.error() set.
	auto start_of = [&](const CfbEntry &stream, std::size_t want) {
		return cfb.read_stream(stream, bytes, std::min(want, sizeof bytes));
	};
	auto failed = [&] { return error_of(cfb.error()); };

	if (find_entry(top, "EncryptedPackage", CfbEntry::stream) != nullptr)
		return package_verdict(cfb, top, path);
	if (find_entry(top, "EncryptionInfo", CfbEntry::stream) != nullptr)
		return error_of("damaged encrypted package: EncryptionInfo without EncryptedPackage");

	const CfbEntry *book = find_entry(top, "Workbook", CfbEntry::stream);
	if (book == nullptr)
		book = find_entry(top, "Book", CfbEntry::stream);
	if (book != nullptr) {
		const long long got = start_of(*book, xls_scan_bytes);
		return got < 0 ? failed() : xls_verdict(cfb, *book, bytes, static_cast<std::size_t>(got));
	}

	// Word has no password of its own to try: every encrypted .doc needs one.
	if (const CfbEntry *word = find_entry(top, "WordDocument", CfbEntry::stream)) {
		const long long got = start_of(*word, doc_fib_bytes);
		if (got < 0)
			return failed();
		const DocFib fib = doc_fib(bytes, static_cast<std::size_t>(got));
		if (fib == DocFib::not_encrypted)
			return {};
		if (fib == DocFib::obfuscated)
			return required_if_encrypted(encrypted_as("doc-xor"));
		const char *name = fib == DocFib::table1 ? "1Table" : "0Table";
		const CfbEntry *table = find_entry(top, name, CfbEntry::stream);
		if (table == nullptr)
			return error_of(std::string("damaged document: no ") + name + " stream");
		const long long table_got = start_of(*table, 4);
		return table_got < 0
			   ? failed()
			   : required_if_encrypted(doc_table_kind(bytes, static_cast<std::size_t>(table_got)));
	}

	const CfbEntry *user = find_entry(top, "Current User", CfbEntry::stream);
	const CfbEntry *doc = find_entry(top, "PowerPoint Document", CfbEntry::stream);
	if (user != nullptr && doc != nullptr) {
		const long long got = start_of(*user, ppt_current_edit_bytes);
		return got < 0 ? failed() : ppt_verdict(cfb, *doc, bytes, static_cast<std::size_t>(got));
	}
	return {};
}

// Returns the bytes of `s`.
crypto::Bytes as_bytes(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

} // namespace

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
			return "zip-aes";
		*bad = true;
		return nullptr;
	}
	return (flags & 1) != 0 ? "zip" : nullptr;
}

Classification zip_encrypted(const char *kind)
{
	return with_password(encrypted_as(kind), Classification::Password::required);
}

} // namespace

Classification classify_zip(ByteSource &src, const unsigned char *head, std::size_t head_len)
{
	ZipLocalEntry first;
	if (!zip_first_entry(head, head_len, &first))
		return error_of("damaged ZIP package: first local file header cut short");

	// The local headers within the head: an encrypted one settles it at no
	// read, and OOXML's part names tell a document whose head decides it.
	const char *kind = nullptr;
	bool bad_aes = false, ooxml = false;
	if ((first.flags & 1) != 0 && first.method != zip_method_aes)
		kind = "zip";
	bool doubtful = false;
	zip_local_headers(head, head_len, [&](const ZipLocalEntry &e) {
		kind = zip_entry_encryption(e.flags, e.method, e.extra, &bad_aes);
		if (e.searched && (kind != nullptr || bad_aes)) {
			// Data that look like an encrypted entry's header: only the
			// central directory can tell.
			kind = nullptr;
			bad_aes = false;
			doubtful = true;
			return false;
		}
		if (kind != nullptr || bad_aes)
			return false;
		ooxml = ooxml || e.name == "[Content_Types].xml" || e.name.starts_with("_rels/");
		return true;
	});
	if (kind != nullptr)
		return zip_encrypted(kind);
	// A first name that is, or is cut from, "mimetype" may be an
	// OpenDocument package whose local header is odd: its directory decides.
	const bool mimetype_first = odf_mimetype_name.starts_with(first.name) ||
				    first.name.starts_with(odf_mimetype_name);
	if (ooxml && !mimetype_first && !bad_aes && !doubtful)
		return {};

	// Any other package, an archive or OpenDocument: its central directory.
	ZipReader zip(src, head, head_len);
	bad_aes = false;
	ZipCentralEntry mimetype, manifest;
	bool has_mimetype = false, has_manifest = false;
	const bool walked = zip.for_each_entry(
	    [&](const ZipCentralEntry &e, std::string_view name, std::string_view extra) {
		    kind = zip_entry_encryption(e.flags, e.method, extra, &bad_aes);
		    if (kind != nullptr || bad_aes)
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
		return error_of(zip.error());
	if (bad_aes)
		return error_of("damaged ZIP package: an AES-encrypted entry has no AES extra field");
	if (kind != nullptr)
		return zip_encrypted(kind);
	if (!has_mimetype && !has_manifest)
		return {};
	return odf_kind(zip, has_mimetype ? &mimetype : nullptr, has_manifest ? &manifest : nullptr);
}

Classification pdf_verdict(ByteSource &src, const unsigned char *head, std::size_t head_len)
{
	PdfSecurity s;
	Classification c = classify_pdf(src, head, head_len, &s);
	if (c.verdict != Classification::Verdict::encrypted)
		return c;
	using Password = Classification::Password;
	// A public-key handler opens only with a recipient's private key: no
	// password, and none that a viewer tries by itself, stands for it.
	if (c.kind == std::string_view(pdf_pubsec))
		return with_password(c, Password::required);
	if (s.filter != "Standard")
		return c;
	PdfStandardValues values;
	values.r = s.r;
	values.key_bits = s.length;
	values.o = as_bytes(s.o);
	values.u = as_bytes(s.u);
	values.p = s.p;
	values.encrypt_metadata = s.encrypt_metadata;
	values.id0 = as_bytes(s.id0);
	switch (pdf_password_need(values).need) {
	case PasswordNeed::required:
		return with_password(c, Password::required);
	case PasswordNeed::default_password:
		return with_password(c, Password::default_password, "");
	case PasswordNeed::unknown:
		break;
	}
	return c;
}

Classification classify(ByteSource &src, std::string_view path)
{
	const std::uint64_t size = src.size();
	if (size == 0)
		return {};
	unsigned char head[classify_head_bytes];
	const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, classify_head_bytes));
	const long long got = src.read(0, head, want);
	if (got < 0)
		return error_of(error_text(errno));
	const auto n = static_cast<std::size_t>(got);
	// Fewer bytes than the size promised: the file was cut while the check
	// ran, and what is left of it says nothing sure.
	if (n < want)
		return error_of("file shrank while being checked");
	if (is_cfb_signature(head, n))
		return classify_compound(src, head, n, path);
	// OpenDocument and the ZIP format's own encryption have no password
	// that their applications try by themselves.
	if (is_zip_signature(head, n))
		return required_if_encrypted(classify_zip(src, head, n));
	if (pdf_head(head, n))
		return pdf_verdict(src, head, n);
	if (auto archive = classify_archive(src, head, n, path))
		return *archive;
	return {};
}
