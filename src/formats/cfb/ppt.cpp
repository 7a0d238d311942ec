// The PowerPoint binary presentation: the CurrentUserAtom's header token,
// the UserEditAtom and the persist directory.
#include "formats/cfb/ppt.h"

#include "crypto/bank_checks.h"
#include "crypto/binary_verifier.h"
#include "formats/cfb/verdict.h"
#include "formats/core/kinds.h"
#include "text/little_endian.h"
#include "formats/core/verdict.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::uint16_t record_current_user_atom = 0x0FF6;
constexpr std::uint16_t record_user_edit_atom = 0x0FF5;
constexpr std::uint16_t record_persist_directory_atom = 0x1772;
constexpr std::uint32_t token_encrypted = 0xF3D1C4DF;

} // namespace

Classification ppt_kind(const unsigned char *current_user, std::size_t n)
{
	if (n < ppt_current_user_bytes || le16(current_user + 2) != record_current_user_atom)
		return {};
	if (le32(current_user + 12) == token_encrypted)
		return encrypted_as(kind::ppt_cryptoapi);
	return {};
}

long long ppt_current_edit(const unsigned char *current_user, std::size_t n)
{
	if (n < ppt_current_edit_bytes)
		return -1;
	return le32(current_user + 16);
}

bool ppt_user_edit(const unsigned char *edit, std::size_t n, PptUserEdit &out)
{
	if (n < 8 + 0x1C || le16(edit + 2) != record_user_edit_atom)
		return false;
	const std::uint32_t len = le32(edit + 4);
	if (len < 0x1C)
		return false;
	out = PptUserEdit{};
	out.last_edit = le32(edit + 16);
	out.persist_directory = le32(edit + 20);
	out.has_session = len >= 0x20 && n >= ppt_user_edit_bytes;
	if (out.has_session)
		out.session = le32(edit + 36);
	return true;
}

long long ppt_persist_offset(const unsigned char *directory, std::size_t n, std::uint32_t id)
{
	if (n < ppt_record_header_bytes || le16(directory + 2) != record_persist_directory_atom)
		return -1;
	// Entries up to the record's end or the bytes', whichever comes first:
	// each a 20-bit first ID and a 12-bit count, then that many offsets.
	const std::size_t end = 8 + std::min<std::size_t>(le32(directory + 4), n - 8);
	for (std::size_t at = 8; at + 4 <= end;) {
		const std::uint32_t word = le32(directory + at);
		const std::uint32_t first = word & 0xFFFFF;
		const std::uint32_t count = word >> 20;
		at += 4;
		if (id >= first && id - first < count) {
			const std::size_t slot = at + 4 * static_cast<std::size_t>(id - first);
			return slot + 4 <= end ? static_cast<long long>(le32(directory + slot)) : -1;
		}
		at += 4 * static_cast<std::size_t>(count);
	}
	return -1;
}

namespace {

// UserEditAtoms that the search for the encryption session's persist
// directory entry follows back from the current one.
constexpr int ppt_max_edits = 16;

// Bytes of a CryptSession10Container that are read: its header, then far
// more than the encryption header and verifier that it holds take.
constexpr std::size_t ppt_max_session_bytes = ppt_record_header_bytes + 4096;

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

} // namespace

Classification presentation_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, const CfbEntry &doc,
				    const VerdictContext &context)
{
	const CfbEntry *current_user = find_entry(top, "Current User", CfbEntry::stream);
	unsigned char user[ppt_current_edit_bytes];
	const long long got = cfb.read_stream(*current_user, user, sizeof user);
	if (got < 0)
		return cfb_failed(cfb);
	const auto n = static_cast<std::size_t>(got);
	Classification c = ppt_kind(user, n);
	const bool token = c.verdict == Classification::Verdict::encrypted;
	if (!token && cfb.cut())
		return cfb_truncated();
	// The token is a hint that some writers leave plain when they encrypt:
	// past a CurrentUserAtom, the edit that PowerPoint reads decides.
	if (!token && (n < ppt_current_user_bytes || le16(user + 2) != record_current_user_atom))
		return c;
	const long long edit = ppt_current_edit(user, n);
	const auto at = edit < 0 ? std::nullopt : crypt_session_offset(cfb, doc, static_cast<std::uint64_t>(edit));
	unsigned char head[ppt_record_header_bytes];
	const bool head_read =
	    at && cfb.read_stream_at(doc, *at, head, sizeof head) == static_cast<long long>(sizeof head);
	if (!token) {
		// An edit that names no session, or a session that is no
		// CryptSession10Container, leaves the presentation plain; damage on
		// the way there leaves it untold.
		if (!cfb.failure().ok())
			return cfb_failed(cfb);
		if (cfb.cut())
			return cfb_truncated();
		if (!head_read || le16(head + 2) != record_crypt_session)
			return c;
		c = encrypted_as(kind::ppt_cryptoapi);
	}
	if (!head_read)
		return cfb_unread(cfb, std::move(c));
	std::vector<unsigned char> container(static_cast<std::size_t>(
	    std::min<std::uint64_t>(sizeof head + std::uint64_t{le32(head + 4)}, ppt_max_session_bytes)));
	const long long read = cfb.read_stream_at(doc, *at, container.data(), container.size());
	if (read < 0)
		return cfb_unread(cfb, std::move(c));
	const crypto::Bytes session{container.data(), static_cast<std::size_t>(read)};
	c = with_answer(std::move(c), ppt_password_need(session));
	if (!bank_applies(c, context))
		return c;
	const BankAnswer a = ppt_crypt_session_bank(*context.bank, session);
	return with_bank_answer(std::move(c), a.opens, a.line);
}
