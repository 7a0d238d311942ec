// The verdict that the readers of file formats give on a document, and short
// ways for them to state one.
#ifndef ENCCHECK_VERDICT_H
#define ENCCHECK_VERDICT_H

#include "crypto/password.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct PasswordBank;
class Findings;

// What a verdict function is told beside a file's bytes: its name, for the
// rules that an extension settles, and the bank of known passwords to try
// when it needs a password (nullptr for none; crypto/password_bank.h).
struct VerdictContext {
	std::string_view path;
	const PasswordBank *bank = nullptr;
	// When not null: where the verdict on an archive that the look inside
	// opens (ZIP, 7z) leaves what it found (formats/core/findings.h), for
	// the walk of its members; it stays null for any other file.
	std::unique_ptr<Findings> *findings = nullptr;
};

// What a document's own structure declares: no encryption, encryption of a
// kind, or damage that keeps it from telling; or that the file is none of
// the formats read here, and so says nothing either way.
struct Classification {
	enum class Verdict { regular, encrypted, error, unrecognized };
	Verdict verdict = Verdict::regular;
	// When encrypted: the kind's name, such as "ooxml-agile" or "xls-rc4".
	const char *kind = nullptr;
	// When encrypted: whether the file needs a password to open, opens with
	// the password that its application tries by itself, or whether its
	// bytes cannot settle that (rights management, an unknown cipher, a
	// spin count past the cap, or a kind not checked): the checks' own
	// answer (crypto/password.h), kept as it is.
	using Password = PasswordNeed;
	Password password = Password::unknown;
	// When Password::default_password: that password as the application
	// uses it, such as "VelvetSweatshop"; empty for a PDF whose user
	// password is empty.
	const char *default_password = nullptr;
	// When Password::known: the line of the bank, from 1, whose password
	// opens it; 0 otherwise. The password itself is never kept here.
	std::size_t password_line = 0;
	// When an error: the reason, such as "damaged compound file: FAT chain
	// loops" or, for a failed read, the C library's words for errno. When
	// unrecognized: why, such as "empty file".
	std::string reason;
};

// Returns the verdict encrypted, of kind `kind`.
// Example: encrypted_as("xls-rc4").kind is "xls-rc4".
inline Classification encrypted_as(const char *kind)
{
	Classification c;
	c.verdict = Classification::Verdict::encrypted;
	c.kind = kind;
	return c;
}

// Returns `c` with its password answer set to `password`, and
// `default_password` when that is Password::default_password.
// Example: with_password(encrypted_as("xls-rc4"), Password::required).
inline Classification with_password(Classification c, Classification::Password password,
				    const char *default_password = nullptr)
{
	c.password = password;
	c.default_password =
	    password == Classification::Password::default_password ? default_password : nullptr;
	return c;
}

// Returns `c` with the answer known and the bank line `line` when `c` needs
// a password and `opens` is yes (a password of the bank opens it); else `c`.
// Example: with_bank_answer(required, Opens::yes, 3) gives known, line 3.
inline Classification with_bank_answer(Classification c, Opens opens, std::size_t line)
{
	if (c.password == Classification::Password::required && opens == Opens::yes) {
		c.password = Classification::Password::known;
		c.password_line = line;
	}
	return c;
}

// Returns whether the bank of `context` is to be tried on `c`: there is
// one, and `c` is encrypted and needs a password.
inline bool bank_applies(const Classification &c, const VerdictContext &context)
{
	return context.bank != nullptr && c.verdict == Classification::Verdict::encrypted &&
	       c.password == Classification::Password::required;
}

// Returns the encrypted verdict `c` with the answer `a` of a verifier check,
// whose password is one of the literals of crypto/password.h.
// Example: with_answer(encrypted_as("xls-rc4"), xls_password_need(...)).
inline Classification with_answer(Classification c, const PasswordAnswer &a)
{
	return with_password(std::move(c), a.need, a.password.data());
}

// Returns `c` with the answer required when it is encrypted: the kinds that
// have no password of their application's.
inline Classification required_if_encrypted(Classification c)
{
	return c.verdict == Classification::Verdict::encrypted
		       ? with_password(std::move(c), Classification::Password::required)
		       : c;
}

// Returns the verdict error, for `reason`.
// Example: error_of("truncated compound file").reason is that text.
inline Classification error_of(std::string reason)
{
	Classification c;
	c.verdict = Classification::Verdict::error;
	c.reason = std::move(reason);
	return c;
}

// Returns the verdict unrecognized, for `reason`.
// Example: unrecognized_as("empty file").reason is that text.
inline Classification unrecognized_as(std::string reason)
{
	Classification c;
	c.verdict = Classification::Verdict::unrecognized;
	c.reason = std::move(reason);
	return c;
}

// Returns "M.m", the way a version of an encryption header is written.
// Example: version_text(4, 4) gives "4.4".
inline std::string version_text(std::uint16_t major, std::uint16_t minor)
{
	return std::to_string(major) + "." + std::to_string(minor);
}

// What the version at the start of an RC4 or CryptoAPI encryption header,
// as the binary formats store it, says: RC4 for 1.1, CryptoAPI for major
// 2, 3 or 4 with minor 2.
// Example: rc4_header(3, 2) gives cryptoapi.
enum class Rc4Header { rc4, cryptoapi, unknown };
inline Rc4Header rc4_header(std::uint16_t major, std::uint16_t minor)
{
	if (major == 1 && minor == 1)
		return Rc4Header::rc4;
	if (major >= 2 && major <= 4 && minor == 2)
		return Rc4Header::cryptoapi;
	return Rc4Header::unknown;
}

#endif
