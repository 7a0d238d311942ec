// The kinds of encryption that a verdict names: one row each, with the
// format whose structure tells it and the password, if any, that its
// application tries by itself. The readers name kinds by the constants
// below, the output writes their names, and a re-sweep reads them back
// through find_kind; README's table of kinds is checked against this one.
#ifndef ENCCHECK_KINDS_H
#define ENCCHECK_KINDS_H

#include "crypto/password.h"

#include <span>
#include <string_view>

// The kinds' names, as the output writes them.
// The PDF kinds, which the security handler, revision and cipher of an
// encryption dictionary tell (formats/pdf/security.h).
inline constexpr const char *pdf_rc4_40 = "pdf-rc4-40";
inline constexpr const char *pdf_rc4_128 = "pdf-rc4-128";
inline constexpr const char *pdf_aes_128 = "pdf-aes-128";
inline constexpr const char *pdf_aes_256 = "pdf-aes-256";
inline constexpr const char *pdf_pubsec = "pdf-pubsec";
inline constexpr const char *pdf_unknown = "pdf-unknown";

namespace kind {
inline constexpr const char *ooxml_agile = "ooxml-agile";
inline constexpr const char *ooxml_standard = "ooxml-standard";
inline constexpr const char *ooxml_extensible = "ooxml-extensible";
inline constexpr const char *ooxml_irm = "ooxml-irm";
inline constexpr const char *xls_xor = "xls-xor";
inline constexpr const char *xls_rc4 = "xls-rc4";
inline constexpr const char *xls_cryptoapi = "xls-cryptoapi";
inline constexpr const char *doc_xor = "doc-xor";
inline constexpr const char *doc_rc4 = "doc-rc4";
inline constexpr const char *doc_cryptoapi = "doc-cryptoapi";
inline constexpr const char *ppt_cryptoapi = "ppt-cryptoapi";
inline constexpr const char *odf = "odf";
inline constexpr const char *zip = "zip";
inline constexpr const char *zip_aes = "zip-aes";
// An archive's kind: its format, and "-names" when its headers are
// encrypted too, so that the names of its entries are hidden.
inline constexpr const char *sevenz_aes = "7z-aes";
inline constexpr const char *sevenz_aes_names = "7z-aes-names";
inline constexpr const char *rar4 = "rar4";
inline constexpr const char *rar4_names = "rar4-names";
inline constexpr const char *rar5 = "rar5";
inline constexpr const char *rar5_names = "rar5-names";
// An OpenPGP message: its session key encrypted to public keys alone, or
// one that a passphrase opens.
inline constexpr const char *pgp_public_key = "pgp-public-key";
inline constexpr const char *pgp_symmetric = "pgp-symmetric";
// CMS enveloped data, bare or as S/MIME mail.
inline constexpr const char *cms_enveloped = "cms-enveloped";
} // namespace kind

struct EncryptionKind {
	// The name, such as "xls-rc4".
	const char *name;
	// The format of the documents that carry it, in a few words.
	const char *format;
	// The password that the application opens such a file with, without
	// asking, when the file's verifier takes it; nullptr when it has none.
	const DefaultPassword *default_password;
};

// Every kind, in the order README lists them.
inline constexpr EncryptionKind encryption_kinds[] = {
	{kind::ooxml_agile, "Office Open XML, encrypted package", &excel_default_password},
	{kind::ooxml_standard, "Office Open XML, encrypted package", &excel_default_password},
	{kind::ooxml_extensible, "Office Open XML, encrypted package", nullptr},
	{kind::ooxml_irm, "Office Open XML, rights management", nullptr},
	{kind::xls_xor, "Excel 97-2003 workbook", &excel_default_password},
	{kind::xls_rc4, "Excel 97-2003 workbook", &excel_default_password},
	{kind::xls_cryptoapi, "Excel 97-2003 workbook", &excel_default_password},
	{kind::doc_xor, "Word 97-2003 document", nullptr},
	{kind::doc_rc4, "Word 97-2003 document", nullptr},
	{kind::doc_cryptoapi, "Word 97-2003 document", nullptr},
	{kind::ppt_cryptoapi, "PowerPoint 97-2003 presentation", &powerpoint_default_password},
	{kind::odf, "OpenDocument", nullptr},
	{kind::zip, "ZIP package or archive", nullptr},
	{kind::zip_aes, "ZIP package or archive", nullptr},
	{pdf_rc4_40, "PDF", &pdf_empty_password},
	{pdf_rc4_128, "PDF", &pdf_empty_password},
	{pdf_aes_128, "PDF", &pdf_empty_password},
	{pdf_aes_256, "PDF", &pdf_empty_password},
	{pdf_pubsec, "PDF", nullptr},
	// A handler, revision or cipher not told: what opens it is not known.
	{pdf_unknown, "PDF", nullptr},
	// No archiver tries a password by itself.
	{kind::sevenz_aes, "7z archive", nullptr},
	{kind::sevenz_aes_names, "7z archive", nullptr},
	{kind::rar4, "RAR archive", nullptr},
	{kind::rar4_names, "RAR archive", nullptr},
	{kind::rar5, "RAR archive", nullptr},
	{kind::rar5_names, "RAR archive", nullptr},
	{kind::pgp_public_key, "OpenPGP message", nullptr},
	{kind::pgp_symmetric, "OpenPGP message", nullptr},
	{kind::cms_enveloped, "CMS message or S/MIME mail", nullptr},
};

// Returns the row of the kind named `name`; nullptr when no kind has it.
// Example: find_kind("xls-rc4")->default_password is &excel_default_password;
// find_kind("xls") is nullptr.
const EncryptionKind *find_kind(std::string_view name);

#endif
