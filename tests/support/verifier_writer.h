// Builds, for the tests and fuzz targets, the password verifiers that Office
// files store, from a password, a salt and a verifier, as the format
// documents describe their writing: the FILEPASS payloads of XOR
// obfuscation, RC4 and CryptoAPI RC4, PowerPoint's CryptSession10Container,
// standard and agile EncryptionInfo with their EncryptedPackage; and whole
// compound files holding them. Encrypting a verifier is the inverse of
// checking it, done with the same library.
#ifndef ENCCHECK_VERIFIER_WRITER_H
#define ENCCHECK_VERIFIER_WRITER_H

#include "cfb_writer.h"
#include "crypto/binary_verifier.h"
#include "crypto/crypto.h"
#include "crypto/password.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The bytes of `s` as the crypto interface takes them.
inline crypto::Bytes as_bytes(const std::string &s)
{
	return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

inline std::string as_string(crypto::Bytes b)
{
	return {reinterpret_cast<const char *>(b.data()), b.size()};
}

inline std::string utf16le_string(std::u16string_view password)
{
	const auto b = utf16le(password);
	return {b.begin(), b.end()};
}

// `n` bytes counting up from `first`: salts and verifiers that differ.
inline std::string counting(std::size_t n, unsigned char first)
{
	std::string s(n, '\0');
	for (std::size_t k = 0; k < n; ++k)
		s[k] = static_cast<char>(first + k);
	return s;
}

inline std::string digest_of(crypto::Hash h, const std::string &a, const std::string &b = {})
{
	const auto d = crypto::hash(h, {as_bytes(a), as_bytes(b)});
	if (!d)
		throw std::runtime_error("the library refused a hash");
	return as_string(d->view());
}

inline std::string rc4_of(const std::string &key, const std::string &in)
{
	std::string out(in.size(), '\0');
	if (!crypto::rc4(as_bytes(key), as_bytes(in),
			 {reinterpret_cast<unsigned char *>(out.data()), out.size()}))
		throw std::runtime_error("the library refused RC4");
	return out;
}

inline std::string aes_of(const std::string &key, const std::string &in, const std::string *iv = nullptr)
{
	std::string out(in.size(), '\0');
	const crypto::MutableBytes o{reinterpret_cast<unsigned char *>(out.data()), out.size()};
	const bool ok = iv != nullptr ? crypto::aes_cbc_encrypt(as_bytes(key), as_bytes(*iv), as_bytes(in), o)
				      : crypto::aes_ecb_encrypt(as_bytes(key), as_bytes(in), o);
	if (!ok)
		throw std::runtime_error("the library refused AES");
	return out;
}

// --- the binary formats

// A FILEPASS payload of XOR obfuscation: type 0 (none in BIFF5), a key, the
// verifier of `password`.
inline std::string xor_filepass(std::u16string_view password, bool biff5 = false)
{
	return (biff5 ? "" : le16_bytes(0)) + le16_bytes(0x1234) + le16_bytes(xor_verifier(password));
}

// An RC4 encryption header of version 1.1 (MD5-based key, block 0).
inline std::string rc4_header(std::u16string_view password, const std::string &salt,
			      const std::string &verifier)
{
	const std::string h0 = digest_of(crypto::Hash::md5, utf16le_string(password));
	std::string buffer;
	for (int k = 0; k < 16; ++k)
		buffer += h0.substr(0, 5) + salt;
	const std::string h1 = digest_of(crypto::Hash::md5, buffer);
	const std::string key = digest_of(crypto::Hash::md5, h1.substr(0, 5), le32_bytes(0));
	return le16_bytes(1) + le16_bytes(1) + salt +
	       rc4_of(key, verifier + digest_of(crypto::Hash::md5, verifier));
}

// An EncryptionHeader: flags, size extra, algorithm, hash, key bits,
// provider type, two reserved fields, the CSP name in UTF-16 with its end.
inline std::string encryption_header(std::uint32_t flags, std::uint32_t alg, std::uint32_t alg_hash,
				     std::uint32_t key_bits, std::u16string_view csp)
{
	return le32_bytes(flags) + le32_bytes(0) + le32_bytes(alg) + le32_bytes(alg_hash) + le32_bytes(key_bits) +
	       le32_bytes(alg == alg_rc4 ? 1 : 0x18) + le32_bytes(0) + le32_bytes(0) +
	       utf16le_string(csp) + std::string(2, '\0');
}

// A whole header: version, the flags again, the EncryptionHeader's size, it,
// then the EncryptionVerifier of `salt` and the encrypted verifier and hash.
inline std::string header_with_verifier(std::uint16_t major, std::uint16_t minor,
					const std::string &header, const std::string &salt,
					const std::string &encrypted_verifier,
					std::uint32_t hash_size, const std::string &encrypted_hash)
{
	return le16_bytes(major) + le16_bytes(minor) + header.substr(0, 4) +
	       le32_bytes(static_cast<std::uint32_t>(header.size())) + header +
	       le32_bytes(static_cast<std::uint32_t>(salt.size())) + salt + encrypted_verifier +
	       le32_bytes(hash_size) + encrypted_hash;
}

// A CryptoAPI RC4 header (SHA-1-based key of `key_bits`, 0 standing for 40).
inline std::string cryptoapi_header(std::u16string_view password, std::uint32_t key_bits,
				    const std::string &salt, const std::string &verifier,
				    std::uint16_t major = 4)
{
	const std::string h0 = digest_of(crypto::Hash::sha1, salt, utf16le_string(password));
	const std::string hfinal = digest_of(crypto::Hash::sha1, h0, le32_bytes(0));
	const std::uint32_t bits = key_bits == 0 ? 40 : key_bits;
	std::string key = hfinal.substr(0, bits / 8);
	if (bits == 40)
		key += std::string(11, '\0');
	const std::string sealed = rc4_of(key, verifier + digest_of(crypto::Hash::sha1, verifier));
	const std::string header = encryption_header(flag_cryptoapi, alg_rc4, alg_hash_sha1, key_bits,
						     u"Microsoft Enhanced Cryptographic Provider v1.0");
	return header_with_verifier(major, 2, header, salt, sealed.substr(0, 16), 20, sealed.substr(16));
}

// FILEPASS payloads of type 1: RC4 and CryptoAPI RC4.
inline std::string rc4_filepass(std::u16string_view password)
{
	return le16_bytes(1) + rc4_header(password, counting(16, 0x10), counting(16, 0x40));
}
inline std::string cryptoapi_filepass(std::u16string_view password, std::uint32_t key_bits = 128)
{
	return le16_bytes(1) + cryptoapi_header(password, key_bits, counting(16, 0x20), counting(16, 0x60));
}

// PowerPoint's CryptSession10Container: its record header, then `header`.
inline std::string crypt_session(const std::string &header)
{
	return le16_bytes(0x000F) + le16_bytes(record_crypt_session) +
	       le32_bytes(static_cast<std::uint32_t>(header.size())) + header;
}

// A BIFF record: type, length, data.
inline std::string biff_record(std::uint16_t type, const std::string &data)
{
	return le16_bytes(type) + le16_bytes(static_cast<std::uint16_t>(data.size())) + data;
}

// A Workbook stream of BIFF8: BOF, `before` (records that come first), a
// FILEPASS record of `filepass`, a few records that stand for the encrypted
// rest, and EOF; at least 4096 bytes, so that it is no small stream.
inline std::string workbook_with_filepass(const std::string &filepass, const std::string &before = "")
{
	// BOF: BIFF8, workbook globals, build, year, history flags, version.
	const std::string bof = le16_bytes(0x0600) + le16_bytes(0x0005) + le16_bytes(0x2775) +
				le16_bytes(0x07CD) + le32_bytes(0x000100C1) + le32_bytes(0x00000406);
	std::string book = biff_record(0x0809, bof) + before + biff_record(0x002F, filepass) +
			   biff_record(0x00E1, le16_bytes(0x04B0)) + biff_record(0x00C1, le16_bytes(0)) +
			   biff_record(0x000A, "");
	book.resize(std::max<std::size_t>(book.size(), 4096), '\0');
	return book;
}

// A compound file whose Workbook stream is workbook_with_filepass's.
inline std::string xls_with_filepass(const std::string &filepass)
{
	CfbWriter w;
	w.stream("Workbook", workbook_with_filepass(filepass));
	return w.build();
}

// How ppt_streams lays out a presentation's records.
struct PptShape {
	// The least size of the PowerPoint Document stream: one under 4096 lies
	// in the mini stream.
	std::size_t min_size = 4096;
	// Whether the current UserEditAtom has encryptSessionPersistIdRef.
	bool session_ref = true;
	// Whether the session's persist directory entry lies in the directory
	// of an older edit, that the current one points back to, rather than in
	// the current edit's own directory.
	bool older_edit = false;
};

// The "Current User" and "PowerPoint Document" streams of an encrypted
// presentation: a CurrentUserAtom with the encrypted token that points at a
// UserEditAtom; that atom names persist ID 2 as the encryption session,
// whose PersistDirectoryAtom entry gives the offset of `container`, a
// CryptSession10Container.
struct PptStreams {
	std::string user;
	std::string doc;
};
inline PptStreams ppt_streams(const std::string &container, const PptShape &shape = {})
{
	// The stream: a document container standing in for the encrypted
	// records, the crypt session, the persist directory, the user edit.
	std::string doc = le16_bytes(0x000F) + le16_bytes(0x03E8) + le32_bytes(8) + std::string(8, '\0');
	const auto session_at = static_cast<std::uint32_t>(doc.size());
	doc += container;
	// Appends a persist directory of IDs 1 and 2 from one entry (the
	// document, then the session), or of ID 1 alone, and a UserEditAtom
	// after it; returns the atom's offset.
	auto edit = [&](bool with_session, std::uint32_t last_edit, bool session_ref) {
		const auto directory_at = static_cast<std::uint32_t>(doc.size());
		doc += le16_bytes(0x0000) + le16_bytes(0x1772) + le32_bytes(with_session ? 12 : 8) +
		       le32_bytes(1u | (with_session ? 2u : 1u) << 20) + le32_bytes(0) +
		       (with_session ? le32_bytes(session_at) : "");
		const auto edit_at = static_cast<std::uint32_t>(doc.size());
		doc += le16_bytes(0x0000) + le16_bytes(0x0FF5) + le32_bytes(session_ref ? 0x20 : 0x1C) +
		       le32_bytes(0x100) + le16_bytes(0) + std::string(1, '\0') + std::string(1, '\3') +
		       le32_bytes(last_edit) + le32_bytes(directory_at) + le32_bytes(1) + le32_bytes(2) +
		       le16_bytes(1) + le16_bytes(0) + (session_ref ? le32_bytes(2) : "");
		return edit_at;
	};
	std::uint32_t edit_at = edit(true, 0, shape.session_ref);
	if (shape.older_edit)
		edit_at = edit(false, edit_at, shape.session_ref);
	const std::string name = "enccheck";
	const std::string atom = le32_bytes(0x14) + le32_bytes(0xF3D1C4DF) + le32_bytes(edit_at) +
				 le16_bytes(static_cast<std::uint16_t>(name.size())) + le16_bytes(0x03F4) +
				 std::string(1, '\3') + std::string(1, '\0') + le16_bytes(0) + name +
				 le32_bytes(8);
	const std::string user = le16_bytes(0x0000) + le16_bytes(0x0FF6) +
				 le32_bytes(static_cast<std::uint32_t>(atom.size())) + atom;
	doc.resize(std::max<std::size_t>(doc.size(), shape.min_size), '\0');
	return {user, doc};
}

// A compound file of an encrypted presentation, of ppt_streams's streams.
inline std::string ppt_with_crypt_session(const std::string &container, const PptShape &shape = {})
{
	const PptStreams p = ppt_streams(container, shape);
	CfbWriter w;
	w.stream("Current User", p.user);
	w.stream("PowerPoint Document", p.doc);
	return w.build();
}

// --- OOXML packages

inline std::string base64_of(const std::string &s)
{
	static const char digits[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	for (std::size_t k = 0; k < s.size(); k += 3) {
		std::uint32_t v = std::uint32_t{static_cast<unsigned char>(s[k])} << 16;
		if (k + 1 < s.size())
			v |= std::uint32_t{static_cast<unsigned char>(s[k + 1])} << 8;
		if (k + 2 < s.size())
			v |= static_cast<unsigned char>(s[k + 2]);
		out += digits[v >> 18 & 63];
		out += digits[v >> 12 & 63];
		out += k + 1 < s.size() ? digits[v >> 6 & 63] : '=';
		out += k + 2 < s.size() ? digits[v & 63] : '=';
	}
	return out;
}

// The first `n` bytes of `s`, padded with 0x36 when it is shorter.
inline std::string fitted_to(const std::string &s, std::size_t n)
{
	std::string out = s.substr(0, n);
	out.resize(n, '\x36');
	return out;
}

// `s` padded with zeros to a whole number of AES blocks.
inline std::string block_padded(std::string s)
{
	s.resize((s.size() + 15) / 16 * 16, '\0');
	return s;
}

// The standard key of `password`: SHA-1 of the salt and the password, 50,000
// rounds, block 0, then the first bytes of the two hashes of its pads.
inline std::string standard_key(std::u16string_view password, const std::string &salt,
				std::uint32_t key_bits)
{
	std::string h = digest_of(crypto::Hash::sha1, salt, utf16le_string(password));
	for (std::uint32_t k = 0; k < 50'000; ++k)
		h = digest_of(crypto::Hash::sha1, le32_bytes(k), h);
	h = digest_of(crypto::Hash::sha1, h, le32_bytes(0));
	std::string inner(64, '\x36'), outer(64, '\x5C');
	for (std::size_t k = 0; k < h.size(); ++k) {
		inner[k] = static_cast<char>(inner[k] ^ h[k]);
		outer[k] = static_cast<char>(outer[k] ^ h[k]);
	}
	return (digest_of(crypto::Hash::sha1, inner) + digest_of(crypto::Hash::sha1, outer))
		.substr(0, key_bits / 8);
}

// A standard EncryptionInfo (version 4.2, AES of `key_bits`, SHA-1), with
// `alg` in place of the AES algorithm ID when nonzero.
inline std::string standard_info(std::u16string_view password, std::uint32_t key_bits,
				 const std::string &salt, const std::string &verifier,
				 std::uint32_t alg = 0)
{
	const std::string key = standard_key(password, salt, key_bits);
	if (alg == 0)
		alg = key_bits == 128 ? alg_aes128 : key_bits == 192 ? alg_aes192 : alg_aes256;
	const std::string header = encryption_header(flag_cryptoapi | flag_aes, alg, alg_hash_sha1,
						     key_bits,
						     u"Microsoft Enhanced RSA and AES Cryptographic Provider");
	return header_with_verifier(4, 2, header, salt, aes_of(key, verifier), 20,
				    aes_of(key, block_padded(digest_of(crypto::Hash::sha1, verifier))));
}

// An EncryptedPackage: the size of `plain`, then it encrypted by AES-ECB.
inline std::string standard_package(const std::string &key, const std::string &plain)
{
	std::string size(8, '\0');
	write_le64(size, 0, plain.size());
	return size + aes_of(key, block_padded(plain));
}

// What an agile EncryptionInfo is made of.
struct AgileParams {
	std::string hash = "SHA512";
	crypto::Hash hash_id = crypto::Hash::sha512;
	std::uint32_t spin = 1000;
	std::uint32_t key_bits = 256;
	std::string cipher = "AES";
	std::string chaining = "ChainingModeCBC";
	// The cipher and chaining that the writer uses, whatever the names say.
	crypto::BlockCipher cipher_id = crypto::BlockCipher::aes;
	crypto::Chaining chaining_id = crypto::Chaining::cbc;
	std::string salt = counting(16, 0x30);
	std::string key_salt = counting(16, 0x50);
	std::string verifier = counting(16, 0x70);
	std::string secret = counting(32, 0x90);
	// Written as the spin count's text, when not empty.
	std::string spin_text;
};

// The agile key of `password` for block key `block`.
inline std::string agile_key(std::u16string_view password, const AgileParams &p,
			     const std::string &block)
{
	std::string h = digest_of(p.hash_id, p.salt, utf16le_string(password));
	for (std::uint32_t k = 0; k < p.spin; ++k)
		h = digest_of(p.hash_id, le32_bytes(k), h);
	return fitted_to(digest_of(p.hash_id, h, block), p.key_bits / 8);
}

// `in` encrypted by the cipher and chaining of `p` with `key` and `iv`.
inline std::string agile_cipher_of(const AgileParams &p, const std::string &key, const std::string &in,
				   const std::string &iv)
{
	std::string out(in.size(), '\0');
	if (!crypto::block_encrypt(p.cipher_id, p.chaining_id, as_bytes(key), as_bytes(iv), as_bytes(in),
				   {reinterpret_cast<unsigned char *>(out.data()), out.size()}))
		throw std::runtime_error("the library refused the cipher");
	return out;
}

// An agile EncryptionInfo: version 4.4, the reserved 0x40, then the XML.
inline std::string agile_info(std::u16string_view password, const AgileParams &p)
{
	const std::size_t block = crypto::block_size(p.cipher_id);
	const std::string iv = fitted_to(p.salt, block);
	const std::string input = agile_cipher_of(
		p, agile_key(password, p, "\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79"), block_padded(p.verifier), iv);
	const std::string value = agile_cipher_of(p, agile_key(password, p, "\xd7\xaa\x0f\x6d\x30\x61\x34\x4e"),
						  block_padded(digest_of(p.hash_id, p.verifier)), iv);
	const std::string key = agile_cipher_of(p, agile_key(password, p, "\x14\x6e\x0b\xe7\xab\xac\xd0\xd6"),
						block_padded(p.secret), iv);
	const std::string hash_size = std::to_string(crypto::digest_size(p.hash_id));
	const std::string common = " blockSize=\"" + std::to_string(block) + "\" keyBits=\"" + std::to_string(p.key_bits) +
				   "\" hashSize=\"" + hash_size + "\" cipherAlgorithm=\"" + p.cipher +
				   "\" cipherChaining=\"" + p.chaining + "\" hashAlgorithm=\"" + p.hash + "\"";
	const std::string xml =
		"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
		"<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
		"xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
		"<keyData saltSize=\"16\"" + common + " saltValue=\"" + base64_of(p.key_salt) + "\"/>"
		"<dataIntegrity encryptedHmacKey=\"AAAA\" encryptedHmacValue=\"AAAA\"/>"
		"<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
		"<p:encryptedKey spinCount=\"" + (p.spin_text.empty() ? std::to_string(p.spin) : p.spin_text) +
		"\" saltSize=\"16\"" + common + " saltValue=\"" + base64_of(p.salt) +
		"\" encryptedVerifierHashInput=\"" + base64_of(input) +
		"\" encryptedVerifierHashValue=\"" + base64_of(value) +
		"\" encryptedKeyValue=\"" + base64_of(key) + "\"/></keyEncryptor></keyEncryptors></encryption>";
	return le16_bytes(4) + le16_bytes(4) + le32_bytes(0x40) + xml;
}

// An agile EncryptedPackage: the size of `plain`, then its 4096-byte segments
// each encrypted by the cipher of `p` (AES-CBC unless told) with the secret
// key and, as its IV, the hash of the key data's salt and the segment's
// number.
inline std::string agile_package(const AgileParams &p, const std::string &plain)
{
	std::string out(8, '\0');
	write_le64(out, 0, plain.size());
	const std::size_t block = crypto::block_size(p.cipher_id);
	for (std::size_t at = 0, k = 0; at < plain.size(); at += 4096, ++k) {
		const std::string iv =
			fitted_to(digest_of(p.hash_id, p.key_salt, le32_bytes(static_cast<std::uint32_t>(k))), block);
		out += agile_cipher_of(p, p.secret.substr(0, p.key_bits / 8), block_padded(plain.substr(at, 4096)), iv);
	}
	return out;
}

// The start of a ZIP package: a stored local header for each of `names`,
// with a few bytes of data each.
inline std::string zip_head(std::initializer_list<std::string> names)
{
	std::string out;
	for (const std::string &name : names) {
		const std::string data = "<x/>";
		std::string h = "PK\3\4" + std::string(26, '\0');
		write_le32(h, 18, static_cast<std::uint32_t>(data.size()));
		write_le32(h, 22, static_cast<std::uint32_t>(data.size()));
		write_le16(h, 26, static_cast<std::uint16_t>(name.size()));
		out += h + name + data;
	}
	return out;
}

#endif
