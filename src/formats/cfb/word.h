// The Word binary document: the flags of the FIB at the start of its
// WordDocument stream and the encryption header of its table stream.
#ifndef ENCCHECK_WORD_H
#define ENCCHECK_WORD_H

#include "formats/cfb/reader.h"
#include "formats/core/verdict.h"

#include <cstddef>
#include <string_view>
#include <vector>

// Bytes of the WordDocument stream that doc_fib reads.
constexpr std::size_t doc_fib_bytes = 12;

// What the FIB says of encryption: none, XOR obfuscation, or encryption
// whose header opens the table stream 0Table or 1Table.
enum class DocFib { not_encrypted, obfuscated, table0, table1 };

// Returns what the first `n` bytes of a WordDocument stream, its FibBase,
// say: not_encrypted unless wIdent is 0xA5EC and fEncrypted (0x0100 of the
// flags at offset 0x0A) is set; then obfuscated when fObfuscated (0x8000) is
// set, else table1 or table0 by fWhichTblStm (0x0200).
// Example: EC A5 ... with flags 0x0300 gives table1.
DocFib doc_fib(const unsigned char *stream, std::size_t n);

// Returns the verdict that the first `n` bytes of an encrypted document's
// table stream declare by the version of their encryption header: kind
// "doc-rc4" for 1.1, "doc-cryptoapi" for major 2, 3 or 4 with minor 2, an
// error otherwise.
// Example: the bytes 01 00 01 00 give kind "doc-rc4".
Classification doc_table_kind(const unsigned char *table, std::size_t n);

// Returns the verdict on the document whose WordDocument stream `word` is in
// the compound file open in `cfb`, whose root holds `top`: what its FIB and
// then its table stream say, needing a password when encrypted, since Word
// has no password of its own to try; an error when the table stream that
// the FIB names is missing. A row of the compound file's table
// (verdict.h).
// Example: a .doc that LibreOffice saved with a password gives "doc-rc4",
// password required.
Classification word_verdict(CfbReader &cfb, const std::vector<CfbEntry> &top, const CfbEntry &word,
			    const VerdictContext &context);

#endif
