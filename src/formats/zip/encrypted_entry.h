// The entry of an encrypted ZIP package that a password check reads: the
// smallest encrypted one, with what its check needs besides its bytes (the
// time of its local header, the strength of its WinZip AES field).
#ifndef ENCCHECK_ZIP_ENCRYPTED_ENTRY_H
#define ENCCHECK_ZIP_ENCRYPTED_ENTRY_H

#include "formats/core/byte_source.h"
#include "platform/status.h"
#include "formats/zip/reader.h"

#include <cstdint>
#include <string>
#include <string_view>

// An encrypted entry, as its headers give it.
struct ZipEncryptedEntry {
	ZipCentralEntry entry;
	// Where its stored bytes begin (the encryption header or AES salt first).
	std::uint64_t data_offset = 0;
	// Its local header's DOS time, whose high byte is the traditional
	// scheme's check byte when flag bit 3 is set.
	std::uint16_t mod_time = 0;
	// Its WinZip AES field's strength (1, 2, 3 for AES-128, -192, -256) and
	// the method it names; 0 and 0 without that field.
	int aes_strength = 0;
	std::uint16_t aes_method = 0;
	// Whether flag bit 6 (PKWARE's strong encryption) is set: its check is
	// not the traditional scheme's.
	bool strong = false;
};

// Returns the fewest stored bytes of the encrypted entry `e` that let a
// check confirm a password by more than a check byte or verifier: the
// traditional scheme's 12-byte header and at least one byte of data, whose
// CRC-32 then settles it; for WinZip AES, its salt (8 bytes at the least),
// verifier and authentication code, which settles it over any data.
// Example: an empty file encrypted with `zip -P` (12 bytes) holds none.
inline std::uint64_t zip_check_min_stored(const ZipCentralEntry &e)
{
	return e.method == zip_method_aes ? 8 + 2 + 10 : 12 + 1;
}

// Returns the WinZip AES strength of the extra field `extra` (its record
// 0x9901: version, "AE", strength, method) and sets `*method`; 0 when there
// is none or it is cut short.
// Example: the extra field of 7-Zip's `-mem=AES256` entry gives 3.
int zip_aes_strength(std::string_view extra, std::uint16_t *method);

// Fills `*out` for the encrypted entry `entry` of `zip`, named `name` in the
// central directory with the extra field `extra`: its local header checked
// against the directory, where its data begin and its time, read from `src`.
// Returns false when the header is damaged or a read failed (the failure in
// `*failure`).
bool describe_encrypted_entry(ZipReader &zip, ByteSource &src, const ZipCentralEntry &entry,
			      std::string_view name, std::string_view extra, ZipEncryptedEntry *out,
			      Status *failure);

// Finds the encrypted entry of `zip` with the fewest stored bytes of those
// with at least zip_check_min_stored (the first of them on a tie) and fills `*out`, reading its local header's time from
// `src`. Returns false when the package is damaged or a read failed (the
// failure in zip.failure(), or `*failure` for the local header); `*found` says
// whether there is an encrypted entry.
// Example: an archive of `zip -P` with a 66 KB and a 23-byte text gives the
// 23-byte one, flag bit 3 set.
bool smallest_encrypted_entry(ZipReader &zip, ByteSource &src, ZipEncryptedEntry *out, bool *found,
			      Status *failure);

#endif
