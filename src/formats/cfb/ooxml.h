// The encrypted OOXML package: a compound file holding the package encrypted
// in EncryptedPackage, with the scheme in EncryptionInfo or, under rights
// management, in its data spaces.
#ifndef ENCCHECK_OOXML_H
#define ENCCHECK_OOXML_H

#include "formats/cfb/reader.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <string_view>
#include <vector>

// Returns the verdict on the compound file open in `cfb` whose root storage
// holds `top`, among them the stream EncryptedPackage: what EncryptionInfo
// declares (ooxml_kind) when that stream is at the root too; else kind
// "ooxml-irm" when the \x06DataSpaces storage protects the package by rights
// management, and an error when nothing says how it is encrypted or the
// directory or a stream is damaged.
// Example: an .xlsx saved with a password gives kind "ooxml-agile".
Classification encrypted_package_kind(CfbReader &cfb, const std::vector<CfbEntry> &top);

// Returns the verdict on the encrypted package `package` (EncryptedPackage)
// in the compound file open in `cfb`, whose root holds `top`:
// encrypted_package_kind's, with the answer of its verifier against Excel's
// built-in password for the standard and agile kinds, when the decrypted
// part names show a workbook or, where they cannot tell, `context.path` has
// a workbook's extension (format_table.h); then `context`'s bank when it
// needs a password. A row of the compound file's
// table (verdict.h).
// Example: an .xlsx encrypted with "VelvetSweatshop" gives "ooxml-agile",
// default password "VelvetSweatshop".
Classification package_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, const CfbEntry &package,
			       const VerdictContext &context);

// Returns the verdict that the first `n` bytes of an EncryptionInfo stream
// declare by their version (major, minor, each a u16): kind "ooxml-agile" for
// 4.4; "ooxml-standard" for 2.2, 3.2 or 4.2; "ooxml-extensible" for 3.3 or
// 4.3; an error for any other version or fewer than 4 bytes.
// Example: the bytes 04 00 04 00 give encrypted, kind "ooxml-agile".
Classification ooxml_kind(const unsigned char *info, std::size_t n);

// Returns whether the first `n` bytes of a transform's \x06Primary stream,
// a TransformInfoHeader, give the ID of the rights-management transform,
// {C73DFACD-061F-43B0-8B64-0C620D2A8B50}, in any case.
// Example: the header that Office writes for an IRM-protected .docx gives
// true; that of the password transform gives false.
bool names_drm_transform(const unsigned char *primary, std::size_t n);

#endif
