// The reader of OpenPGP messages (RFC 4880, RFC 9580), binary or
// ASCII-armoured: the packets that open a message read one after the other
// by their headers, as far as the first that carries its content, from a
// ByteSource in a bounded number of reads.
#ifndef ENCCHECK_PGP_READER_H
#define ENCCHECK_PGP_READER_H

#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <cstddef>
#include <cstdint>

// The most packets before a message's content that the reader walks (the
// session keys of a message to many recipients), and the most bytes of
// armour it decodes to reach that content.
constexpr int pgp_max_packets = 4096;
constexpr std::size_t pgp_max_armour = 4u << 20;
// The most reads of one check, each of 64 KiB at the most.
constexpr int pgp_max_reads = 96;

// What a message's first packets say of it.
enum class PgpMessage {
	// Not OpenPGP: its first packet is none that opens a message.
	none,
	// Content that needs no key: literal data, compressed data, a signed
	// message (signatures first, or a clear-signed text), a public key.
	plain,
	// Encrypted data whose session key is encrypted to a public key alone.
	public_key,
	// Encrypted data that a passphrase opens: a session key encrypted with
	// one, or encrypted data with no session key packet (an old message
	// whose key is the passphrase's hash).
	symmetric,
};

// Returns whether the `n` bytes at `head` start as an OpenPGP message: a
// binary packet header whose tag opens one, with a version or algorithm
// byte that its packet allows, or (after white space) an armour line
// "-----BEGIN PGP MESSAGE-----", "-----BEGIN PGP SIGNED MESSAGE-----",
// "-----BEGIN PGP SIGNATURE-----" or "-----BEGIN PGP PUBLIC KEY BLOCK-----".
// Example: the head of `gpg -c` gives true; that of a PDF false.
bool is_pgp_signature(const unsigned char *head, std::size_t n);

// Returns what the message in `src`, whose first `n` bytes are at `head`,
// says of its encryption, by its packets up to the first that carries its
// content: a public-key encrypted session key packet (tag 1) gives
// public_key unless a symmetric-key one (tag 3) stands beside it, which
// gives symmetric; encrypted data (tags 9, 18, 20) with no session key
// before it gives symmetric; literal, compressed or signed content plain.
// Sets `*fail` and returns none when the packets are damaged (a header cut
// short, a length past the file, armour that does not decode) or a read
// fails; none with `*fail` ok for a file that is no OpenPGP message.
// Example: the output of `gpg -e -r KEY` gives public_key.
PgpMessage read_pgp(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail);

#endif
