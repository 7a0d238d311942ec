// A small writer of ZIP packages in memory for the tests and fuzz targets:
// stored and deflated entries, data descriptors, the encryption flag, AES
// entries and ZIP64 end records, and OpenDocument packages built from them.
#ifndef ENCCHECK_ZIP_WRITER_H
#define ENCCHECK_ZIP_WRITER_H

#include "little_endian_writer.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ZipEntry {
	ZipEntry(std::string name_, std::string data_, bool deflated_ = false,
		 bool descriptor_ = false, bool encrypted_ = false)
	    : name(std::move(name_)), data(std::move(data_)), deflated(deflated_),
	      descriptor(descriptor_), encrypted(encrypted_)
	{
	}

	std::string name;
	std::string data;
	bool deflated = false;
	// Flag bit 3: the local header holds zero sizes and CRC, and a data
	// descriptor follows the data.
	bool descriptor = false;
	// Flag bit 0; the data is written as it is.
	bool encrypted = false;
	// An extra field in the local header only, as some writers pad with.
	std::string local_extra;
	// Method 99 with flag bit 0 and WinZip's AES extra field (AE-2,
	// AES-256) in both headers; the data is written as it is.
	bool aes = false;
};

struct ZipLayout {
	// ZIP64 end records, with saturated fields in the plain end record and
	// ZIP64 extra fields for every central directory entry.
	bool zip64 = false;
	std::string comment;
};

// Returns `data` as a raw deflate stream.
// Example: deflate_raw(std::string(1000, 'a')) is a dozen bytes or so.
inline std::string deflate_raw(std::string_view data, int level = Z_DEFAULT_COMPRESSION)
{
	z_stream z{};
	if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		throw std::runtime_error("deflateInit2 failed");
	std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
	z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
	z.avail_in = static_cast<uInt>(data.size());
	z.next_out = reinterpret_cast<Bytef *>(out.data());
	z.avail_out = static_cast<uInt>(out.size());
	const int r = deflate(&z, Z_FINISH);
	out.resize(z.total_out);
	deflateEnd(&z);
	if (r != Z_STREAM_END)
		throw std::runtime_error("deflate did not finish");
	return out;
}

inline std::uint32_t crc_of(std::string_view data)
{
	return static_cast<std::uint32_t>(
	    crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

// Returns the bytes of a ZIP package holding `entries` in their order.
// Example: zip_package({{"a.txt", "hi"}}) is a package of one stored entry.
inline std::string zip_package(const std::vector<ZipEntry> &entries, const ZipLayout &layout = {})
{
	std::string zip, cd;
	for (const ZipEntry &e : entries) {
		const std::string stored = e.deflated ? deflate_raw(e.data) : e.data;
		const std::uint32_t crc = crc_of(e.data);
		const std::uint64_t offset = zip.size();
		const unsigned flags = (e.encrypted || e.aes ? 1u : 0u) | (e.descriptor ? 8u : 0u);
		const unsigned method = e.aes ? 99 : e.deflated ? 8 : 0;
		std::string aes_extra;
		if (e.aes) {
			append_le16(aes_extra, 0x9901);
			append_le16(aes_extra, 7);
			append_le16(aes_extra, 2);
			aes_extra += "AE\x03";
			append_le16(aes_extra, e.deflated ? 8 : 0);
		}

		zip += "PK\3\4";
		append_le16(zip, layout.zip64 ? 45 : 20);
		append_le16(zip, flags);
		append_le16(zip, method);
		append_le32(zip, 0);
		append_le32(zip, e.descriptor ? 0 : crc);
		append_le32(zip, e.descriptor ? 0 : stored.size());
		append_le32(zip, e.descriptor ? 0 : e.data.size());
		append_le16(zip, e.name.size());
		append_le16(zip, aes_extra.size() + e.local_extra.size());
		zip += e.name + aes_extra + e.local_extra + stored;
		if (e.descriptor) {
			zip += "PK\7\x08";
			append_le32(zip, crc);
			append_le32(zip, stored.size());
			append_le32(zip, e.data.size());
		}

		std::string extra = aes_extra;
		if (layout.zip64) {
			append_le16(extra, 1);
			append_le16(extra, 24);
			append_le64(extra, e.data.size());
			append_le64(extra, stored.size());
			append_le64(extra, offset);
		}
		cd += "PK\1\2";
		append_le16(cd, 0x031E);
		append_le16(cd, layout.zip64 ? 45 : 20);
		append_le16(cd, flags);
		append_le16(cd, method);
		append_le32(cd, 0);
		append_le32(cd, crc);
		append_le32(cd, layout.zip64 ? 0xFFFFFFFF : stored.size());
		append_le32(cd, layout.zip64 ? 0xFFFFFFFF : e.data.size());
		append_le16(cd, e.name.size());
		append_le16(cd, extra.size());
		append_le16(cd, 0);
		append_le16(cd, 0);
		append_le16(cd, 0);
		append_le32(cd, 0);
		append_le32(cd, layout.zip64 ? 0xFFFFFFFF : offset);
		cd += e.name + extra;
	}

	const std::uint64_t cd_offset = zip.size();
	zip += cd;
	if (layout.zip64) {
		const std::uint64_t record = zip.size();
		zip += "PK\6\6";
		append_le64(zip, 44);
		append_le16(zip, 45);
		append_le16(zip, 45);
		append_le32(zip, 0);
		append_le32(zip, 0);
		append_le64(zip, entries.size());
		append_le64(zip, entries.size());
		append_le64(zip, cd.size());
		append_le64(zip, cd_offset);
		zip += "PK\6\7";
		append_le32(zip, 0);
		append_le64(zip, record);
		append_le32(zip, 1);
	}
	zip += "PK\5\6";
	append_le16(zip, 0);
	append_le16(zip, 0);
	append_le16(zip, layout.zip64 ? 0xFFFF : entries.size());
	append_le16(zip, layout.zip64 ? 0xFFFF : entries.size());
	append_le32(zip, layout.zip64 ? 0xFFFFFFFF : cd.size());
	append_le32(zip, layout.zip64 ? 0xFFFFFFFF : cd_offset);
	append_le16(zip, layout.comment.size());
	zip += layout.comment;
	return zip;
}

inline constexpr std::string_view odf_mimetype = "application/vnd.oasis.opendocument.spreadsheet";

// Returns a manifest whose elements take `prefix` (none when empty, the
// manifest namespace then being the default), with encryption data for
// content.xml when `encrypted`.
// Example: manifest_xml("manifest", true) is what an office program writes
// for a package saved with a password.
inline std::string manifest_xml(const std::string &prefix, bool encrypted)
{
	const std::string p = prefix.empty() ? "" : prefix + ":";
	const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
	std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p + "manifest " + ns +
			"=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" " + p +
			"version=\"1.3\">\n <" + p + "file-entry " + p + "full-path=\"/\" " + p +
			"media-type=\"" + std::string(odf_mimetype) + "\"/>\n <" + p +
			"file-entry " + p + "full-path=\"content.xml\" " + p +
			"media-type=\"text/xml\"";
	if (encrypted)
		x += ">\n  <" + p + "encryption-data " + p +
		     "checksum-type=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-"
		     "1k\" " +
		     p + "checksum=\"AAAA\">\n   <" + p + "algorithm " + p +
		     "algorithm-name=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\" " + p +
		     "initialisation-vector=\"AAAA\"/>\n  </" + p + "encryption-data>\n </" + p +
		     "file-entry>\n";
	else
		x += "/>\n";
	return x + "</" + p + "manifest>\n";
}

// Returns the entries of an OpenDocument package: the stored mimetype, a
// content.xml holding `content`, and META-INF/manifest.xml holding
// `manifest`, deflated with data descriptors as office programs write it.
inline std::vector<ZipEntry> odf_entries(const std::string &manifest,
					 const std::string &content = "<office:document-content/>")
{
	return {
	    {"mimetype", std::string(odf_mimetype)},
	    {"content.xml", content, true, true},
	    {"META-INF/manifest.xml", manifest, true, true},
	};
}

#endif
