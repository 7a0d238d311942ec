// The bank of known passwords on ZIP packages and OpenDocument: the smallest
// encrypted entry, or the manifest's values and the first encrypted entry.
#include "formats/zip/bank.h"

#include "crypto/bank_checks.h"
#include "formats/core/kinds.h"
#include "formats/zip/odf.h"
#include "formats/zip/odf_encryption.h"
#include "formats/zip/reader.h"
#include "formats/zip/encrypted_entry.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Returns the `size` bytes of `src` at `offset`, or nothing when they do not
// read whole.
std::optional<std::vector<unsigned char>> read_bytes(ByteSource &src, std::uint64_t offset, std::size_t size)
{
	std::vector<unsigned char> out(size);
	if (size > 0 && src.read(offset, out.data(), size) != static_cast<long long>(size))
		return std::nullopt;
	return out;
}

// The bank's answer on the smallest encrypted entry of `zip`, the one
// `found` gives when the verdict's walk went to the end.
BankAnswer entry_bank(ZipReader &zip, ByteSource &src, const ZipBankFindings &found, const PasswordBank &bank)
{
	ZipEncryptedEntry e;
	Status failure;
	if (found.from_verdict && found.walked) {
		if (!found.has_entry ||
		    !describe_encrypted_entry(zip, src, found.entry, found.name, found.extra, &e, &failure))
			return {};
	} else {
		bool any = false;
		if (!smallest_encrypted_entry(zip, src, &e, &any, &failure) || !any)
			return {};
	}
	if (e.strong)
		return {};
	const std::uint64_t stored = e.entry.compressed_size;
	const bool aes = e.aes_strength != 0;
	if (stored > (aes ? winzip_aes_max_stored : zip_traditional_max_stored))
		return {};
	const auto data = read_bytes(src, e.data_offset, static_cast<std::size_t>(stored));
	if (!data)
		return {};
	const crypto::Bytes bytes{data->data(), data->size()};
	if (aes)
		return winzip_aes_bank(bank, WinZipAesEntry{e.aes_strength, bytes});
	ZipTraditionalEntry t;
	t.data = bytes;
	t.flags = e.entry.flags;
	t.method = e.entry.method;
	t.crc32 = e.entry.crc;
	t.size = e.entry.size;
	t.mod_time = e.mod_time;
	return zip_traditional_bank(bank, t);
}

// Returns the text of the manifest of `zip`, at most zip_bank_manifest_max
// bytes of it, or nothing when it cannot be read.
std::optional<std::string> manifest_text(ZipReader &zip)
{
	ZipCentralEntry m;
	bool found = false;
	std::uint64_t data = 0;
	if (!zip.find_entry(odf_manifest_name, "manifest", &m, &found) || !found ||
	    !zip.check_local_header(m, odf_manifest_name, &data))
		return std::nullopt;
	std::string text;
	bool whole = false;
	const bool read = zip.stream_data(m, data, 2 * zip_bank_manifest_max, [&](std::string_view chunk) {
		text.append(chunk.substr(0, zip_bank_manifest_max - text.size()));
		return text.size() < zip_bank_manifest_max;
	}, &whole);
	if (!read && !whole && text.size() < zip_bank_manifest_max)
		return std::nullopt;
	return text;
}

// The bank's answer on the first encrypted entry that the manifest of the
// OpenDocument package `zip` names.
BankAnswer odf_entry_bank(ZipReader &zip, ByteSource &src, const ZipBankFindings &found, const PasswordBank &bank)
{
	const std::optional<std::string> manifest = found.from_verdict ? found.manifest : manifest_text(zip);
	if (!manifest)
		return {};
	const OdfEncryptionRead r = odf_encrypted_entries(*manifest);
	if (r.entries.empty())
		return {};
	const OdfEncryptedEntry &e = r.entries.front();
	ZipCentralEntry entry;
	bool listed = false;
	std::uint64_t data = 0;
	if (!zip.find_entry(e.path, "an encrypted entry", &entry, &listed) || !listed ||
	    !zip.check_local_header(entry, e.path, &data))
		return {};
	const auto head = read_bytes(
	    src, data, static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressed_size, odf_head_bytes)));
	if (!head)
		return {};
	OdfKeyValues v;
	v.checksum_type = e.checksum_type;
	v.checksum = {e.checksum.data(), e.checksum.size()};
	v.algorithm = e.algorithm;
	v.iv = {e.iv.data(), e.iv.size()};
	v.key_derivation = e.key_derivation;
	v.iterations = e.iterations;
	v.key_size = e.key_size;
	v.salt = {e.salt.data(), e.salt.size()};
	v.start_key = e.start_key;
	return odf_bank(bank, v, {head->data(), head->size()}, entry.compressed_size);
}

} // namespace

Classification zip_with_bank(ZipReader &zip, ByteSource &src, Classification c, const ZipBankFindings &found,
			     const PasswordBank &bank)
{
	const BankAnswer a = c.kind == std::string_view(kind::odf) ? odf_entry_bank(zip, src, found, bank)
								   : entry_bank(zip, src, found, bank);
	return with_bank_answer(std::move(c), a.opens, a.line);
}

Classification zip_with_bank(ByteSource &src, const unsigned char *head, std::size_t n, Classification c,
			     const PasswordBank &bank)
{
	ZipReader zip(src, head, n);
	return zip_with_bank(zip, src, std::move(c), ZipBankFindings{}, bank);
}
