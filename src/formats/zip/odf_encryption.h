// What an OpenDocument manifest says of its encrypted entries: for each, the
// attributes of its manifest:encryption-data, from which a password check
// derives the key and compares the checksum. A pure function over the
// manifest's bytes.
#ifndef ENCCHECK_ODF_ENCRYPTION_H
#define ENCCHECK_ODF_ENCRYPTION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Most encrypted entries the extractor returns; the rest of the manifest is
// not read.
constexpr std::size_t odf_max_encrypted_entries = 64;

// One entry's encryption data, as the manifest writes it: names as text,
// base64 values decoded, numbers parsed; a missing attribute leaves its
// default (empty, or the manifest's own default for the sizes).
struct OdfEncryptedEntry {
	std::string path; // manifest:full-path, entities undone
	std::uint64_t size = 0; // manifest:size, the entry's size before compression
	std::string checksum_type;
	std::vector<unsigned char> checksum;
	std::string algorithm;
	std::vector<unsigned char> iv;
	std::string key_derivation;
	std::uint32_t iterations = 0;
	std::uint32_t key_size = 16; // of manifest:key-derivation
	std::vector<unsigned char> salt;
	std::string start_key = "SHA1"; // manifest:start-key-generation-name
	std::uint32_t start_key_size = 20;
};

// What the extractor found: the encrypted entries in manifest order, or why
// the manifest could not be read.
struct OdfEncryptionRead {
	std::vector<OdfEncryptedEntry> entries;
	// Empty when read; else "damaged manifest: ..." with the reason (an
	// element that does not end, a value that is not base64 or a number).
	std::string error;
};

// Returns the encrypted entries of `manifest` (META-INF/manifest.xml,
// inflated): each manifest:file-entry holding a manifest:encryption-data,
// with the attributes of it and of its manifest:algorithm,
// manifest:start-key-generation and manifest:key-derivation, whatever the
// namespace prefix; at most odf_max_encrypted_entries of them. Work is one
// pass over the bytes.
// Example: the manifest of a document LibreOffice saved with a password
// gives content.xml first, algorithm ".../xmlenc#aes256-cbc", key
// derivation "PBKDF2", 100,000 iterations and a 16-byte salt.
OdfEncryptionRead odf_encrypted_entries(std::string_view manifest);

// Returns the bytes of the base64 text `text` (white space ignored, "="
// padding optional), or nothing when it is not base64.
// Example: decode_base64("AAE=") gives 00 01.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);

#endif
