// What the password-verifier checks answer: whether one password opens a
// file, and whether an encrypted file opens with the password that its
// application tries by itself, without asking.
#ifndef ENCCHECK_PASSWORD_H
#define ENCCHECK_PASSWORD_H

#include <string_view>
#include <vector>

// Whether a password opens a file, by the verifier the file stores: yes, no,
// or unknown when its data cannot settle it (a header too damaged to read, a
// hash or cipher the checks do not know, work over their bound).
enum class Opens { yes, no, unknown };

// Whether an encrypted file needs a password: required; default_password
// when its application opens it with its built-in one, without asking;
// known when a password of the bank (--passwords) opens it; key when no
// password opens it at all, only a recipient's private key (a message or
// document encrypted to certificates or public keys, or under rights
// management), which the bank is never tried on; unknown when the file's
// data cannot settle it. The one answer of the checks, the verdict
// (formats/core/verdict.h) and the output.
enum class PasswordNeed { unknown, required, default_password, known, key };

struct PasswordAnswer {
	PasswordNeed need = PasswordNeed::unknown;
	// The password that opens the file, as the application uses it, when
	// need is default_password; empty otherwise.
	std::string_view password;
};

// A password that an application tries by itself, as text and in the UTF-16
// that the verifiers hash.
struct DefaultPassword {
	std::string_view text;
	std::u16string_view utf16;
};

// Excel's, for the workbooks it encrypts to protect them against writing.
inline constexpr DefaultPassword excel_default_password{"VelvetSweatshop", u"VelvetSweatshop"};
// PowerPoint's.
inline constexpr DefaultPassword powerpoint_default_password{"/01Hannes Ruescher/01",
							      u"/01Hannes Ruescher/01"};
// A PDF's empty user password, which every viewer tries first.
inline constexpr DefaultPassword pdf_empty_password{"", u""};

// Returns the answer for a file that `password` of an application opens as
// `opens` says: default_password with its text for yes, required for no,
// unknown for unknown.
// Example: answer_for(Opens::no, excel_default_password) gives required.
inline PasswordAnswer answer_for(Opens opens, const DefaultPassword &password)
{
	switch (opens) {
	case Opens::yes:
		return {PasswordNeed::default_password, password.text};
	case Opens::no:
		return {PasswordNeed::required, {}};
	case Opens::unknown:
		break;
	}
	return {};
}

// Returns the bytes of `password` in UTF-16LE, as the Office formats hash it.
// Example: utf16le(u"ab") gives 61 00 62 00.
inline std::vector<unsigned char> utf16le(std::u16string_view password)
{
	std::vector<unsigned char> out;
	out.reserve(2 * password.size());
	for (char16_t c : password) {
		out.push_back(static_cast<unsigned char>(c & 0xFF));
		out.push_back(static_cast<unsigned char>(c >> 8));
	}
	return out;
}

#endif
