// The entry of an encrypted ZIP package that a password check reads.
#include "formats/zip/encrypted_entry.h"

#include "text/little_endian.h"


namespace {

constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_strong = 0x0040;
constexpr std::uint16_t aes_extra_id = 0x9901;

} // namespace

int zip_aes_strength(std::string_view extra, std::uint16_t *method)
{
	const auto *p = reinterpret_cast<const unsigned char *>(extra.data());
	for (std::size_t at = 0; extra.size() - at >= 4;) {
		const std::size_t len = le16(p + at + 2);
		if (len > extra.size() - at - 4)
			return 0;
		if (le16(p + at) == aes_extra_id) {
			// Version (2 bytes), vendor "AE", strength, method.
			if (len < 7)
				return 0;
			*method = le16(p + at + 4 + 5);
			return p[at + 4 + 4];
		}
		at += 4 + len;
	}
	return 0;
}

bool describe_encrypted_entry(ZipReader &zip, ByteSource &src, const ZipCentralEntry &entry,
			      std::string_view name, std::string_view extra, ZipEncryptedEntry *out,
			      Status *failure)
{
	out->entry = entry;
	if (!zip.check_local_header(out->entry, name, &out->data_offset)) {
		*failure = zip.failure();
		return false;
	}
	unsigned char time[2];
	const long long got = src.read(out->entry.local_offset + 10, time, sizeof time);
	if (got < 0) {
		*failure = Status::refused(read_error(got));
		return false;
	}
	// check_local_header found the whole header within the file.
	if (got != static_cast<long long>(sizeof time)) {
		*failure = Status::damaged("damaged ZIP package: the file ends in a local file header");
		return false;
	}
	out->mod_time = le16(time);
	out->aes_method = 0;
	out->aes_strength = zip_aes_strength(extra, &out->aes_method);
	out->strong = (out->entry.flags & flag_strong) != 0;
	return true;
}

bool smallest_encrypted_entry(ZipReader &zip, ByteSource &src, ZipEncryptedEntry *out, bool *found,
			      Status *failure)
{
	*found = false;
	ZipCentralEntry smallest;
	std::string name;
	std::string extra;
	const bool read = zip.for_each_entry([&](const ZipCentralEntry &e, std::string_view n,
						 std::string_view x) {
		if ((e.flags & flag_encrypted) != 0 && e.compressed_size >= zip_check_min_stored(e) &&
		    (!*found || e.compressed_size < smallest.compressed_size)) {
			smallest = e;
			name = n;
			extra = x;
			*found = true;
		}
		return true;
	});
	if (!read || !*found)
		return read;
	return describe_encrypted_entry(zip, src, smallest, name, extra, out, failure);
}
