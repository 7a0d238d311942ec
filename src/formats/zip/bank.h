// The bank of known passwords tried on an encrypted ZIP package or
// OpenDocument: the bytes each check needs, read once within a bound.
#ifndef ENCCHECK_ZIP_BANK_H
#define ENCCHECK_ZIP_BANK_H

#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/core/verdict.h"
#include "formats/zip/encrypted_entry.h"
#include "formats/zip/reader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The most bytes of an OpenDocument manifest that the bank's check reads,
// as the kind's own check reads it.
constexpr std::size_t zip_bank_manifest_max = 4u << 20;

// What the verdict's walk of a package found for the bank's check, so that
// the check reads nothing the verdict read.
struct ZipBankFindings {
	// Whether the verdict filled these (classify_zip): else the check
	// finds what it needs itself.
	bool from_verdict = false;
	// Whether the walk of the central directory went to its end, so that
	// `entry` is the smallest encrypted entry of at least
	// zip_check_min_stored bytes (formats/zip/encrypted_entry.h), when
	// `has_entry`.
	bool walked = false;
	bool has_entry = false;
	ZipCentralEntry entry;
	std::string name;
	std::string extra;
	// The first 4 MiB of an encrypted OpenDocument manifest's text; none
	// when they could not be had.
	std::optional<std::string> manifest;

	// Takes the encrypted entry `e`, named `name` with the extra field
	// `extra`, when it is smaller than the one kept and holds a check.
	void offer(const ZipCentralEntry &e, std::string_view entry_name, std::string_view entry_extra)
	{
		if (e.compressed_size < zip_check_min_stored(e) ||
		    (has_entry && e.compressed_size >= entry.compressed_size))
			return;
		has_entry = true;
		entry = e;
		name.assign(entry_name);
		extra.assign(entry_extra);
	}
};

// Returns the verdict `c` (encrypted, kind zip, zip-aes or odf, needing a
// password) on the package in `src`, whose first `n` bytes are at `head`,
// with what `bank` says of it (with_bank_answer): for zip and zip-aes, by the
// smallest encrypted entry that holds a check (zip_check_min_stored), its stored bytes read when they are within
// zip_traditional_max_stored or winzip_aes_max_stored; for odf, by the
// manifest's values for its first encrypted entry and that entry's first
// odf_head_bytes. `c` as it is when those cannot be read or are damaged:
// the kind's own check has said what damage it found.
// The entry and the manifest come from `found` when the verdict filled it,
// over the verdict's own reader `zip`.
// Example: an archive of `zip -P zip-crypto-pw` and a bank whose line 2 is
// that password give known, line 2.
Classification zip_with_bank(ZipReader &zip, ByteSource &src, Classification c, const ZipBankFindings &found,
			     const PasswordBank &bank);

// As zip_with_bank above, finding what it needs with a reader of its own.
Classification zip_with_bank(ByteSource &src, const unsigned char *head, std::size_t n, Classification c,
			     const PasswordBank &bank);

#endif
