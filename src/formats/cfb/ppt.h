// The PowerPoint binary presentation: the header token of the
// CurrentUserAtom in its "Current User" stream, and the records that lead
// from it to the CryptSession10Container of an encrypted one.
#ifndef ENCCHECK_PPT_H
#define ENCCHECK_PPT_H

#include "formats/cfb/reader.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Bytes of the "Current User" stream that ppt_kind reads.
constexpr std::size_t ppt_current_user_bytes = 16;

// Returns the verdict that the first `n` bytes of a "Current User" stream
// declare by its token alone: kind "ppt-cryptoapi" when they hold a
// CurrentUserAtom (record type 0x0FF6) whose headerToken, at offset 12, is
// 0xF3D1C4DF; regular otherwise, as for the token 0xE391C05F of a
// presentation not encrypted, which presentation_verdict then checks.
// Example: 00 00 F6 0F 14 00 00 00 14 00 00 00 DF C4 D1 F3 gives encrypted.
Classification ppt_kind(const unsigned char *current_user, std::size_t n);

// Bytes of the "Current User" stream up to the end of offsetToCurrentEdit.
constexpr std::size_t ppt_current_edit_bytes = 20;

// Bytes of a UserEditAtom with its encryptSessionPersistIdRef, and of a
// record header.
constexpr std::size_t ppt_user_edit_bytes = 40;
constexpr std::size_t ppt_record_header_bytes = 8;

// Returns the offsetToCurrentEdit of the CurrentUserAtom that the first `n`
// bytes of a "Current User" stream hold, or -1 when they are too few.
// Example: ... DF C4 D1 F3 then 10 27 00 00 gives 10000.
long long ppt_current_edit(const unsigned char *current_user, std::size_t n);

// What a UserEditAtom says of where to look next: the previous edit (0 for
// none), its PersistDirectoryAtom, and the persist ID of the encryption
// session when it names one.
struct PptUserEdit {
	std::uint32_t last_edit = 0;
	std::uint32_t persist_directory = 0;
	bool has_session = false;
	std::uint32_t session = 0;
};

// Returns whether the `n` bytes at `edit` hold a UserEditAtom (record type
// 0x0FF5, at least 0x1C bytes long), filling `out`; a record of 0x20 bytes
// or more has the encryptSessionPersistIdRef.
bool ppt_user_edit(const unsigned char *edit, std::size_t n, PptUserEdit &out);

// Returns the stream offset that the PersistDirectoryAtom in the `n` bytes at
// `directory` (record type 0x1772) gives for persist ID `id`, or -1 when it
// does not list it within them or they hold no such record.
// Example: its header, then 01 00 20 00, 00 00 00 00, 10 00 00 00 gives 16
// for ID 2.
long long ppt_persist_offset(const unsigned char *directory, std::size_t n, std::uint32_t id);

// Returns the verdict on the presentation whose PowerPoint Document stream
// `doc` is in the compound file open in `cfb`, beside a Current User stream
// in `top`: ppt_kind's, with the answer of the verifier in its
// CryptSession10Container against PowerPoint's built-in password, found by
// the UserEditAtoms from the current one. A CurrentUserAtom whose token is
// plain, as some writers leave it when they encrypt, is "ppt-cryptoapi"
// too when its current UserEditAtom names an encryption session whose
// persist directory entry leads to a CryptSession10Container, and an error
// when damage to the stream keeps that from being told. A row of the
// compound file's table (verdict.h).
// Example: a presentation encrypted with "/01Hannes Ruescher/01" gives
// "ppt-cryptoapi", opening without a password, whatever its token.
Classification presentation_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, const CfbEntry &doc,
				    const VerdictContext &context);

#endif
