// The classic check of one listed file: the marker searched for in its head
// and, in a compound file whose directory calls for it, through the rest.
#ifndef ENCCHECK_CLASSIC_FILE_CHECK_H
#define ENCCHECK_CLASSIC_FILE_CHECK_H

#include "classic/verdict.h"
#include "formats/core/byte_source.h"

#include <cstddef>
#include <cstdint>

// Returns the verdict that the first min(n, head_bytes) bytes at `head` give:
// encrypted at the lowest whole marker among them, regular when they hold
// none or when that marker starts at offset 0.
// Example: a head holding the marker at offset 100 gives encrypted_at(100).
ClassicVerdict head_verdict(const unsigned char *head, std::size_t n);

// What the root storage of a compound file names, which decides whether the
// file is searched past its head.
enum class EncryptionStreams { both, not_both, damaged, read_failed };

// Returns both when the root storage of the compound file in `src`, whose
// first `head_len` bytes the caller has read into `head`, holds the streams
// "EncryptionInfo" and "EncryptedPackage"; not_both when it holds neither;
// damaged when it holds one without the other or `src` is no readable
// compound file (whose directory open() found untrustworthy); read_failed
// when a read failed.
// Example: an .xlsx saved with a password gives both; a plain .xls, not_both.
EncryptionStreams find_encryption_streams(ByteSource &src, const unsigned char *head,
					  std::size_t head_len);

// How far into a file the search past the head goes: a file whose marker
// lies past it, or that has data past it and no marker before, is a read
// error, so that a damaged file of any size costs a bounded search.
constexpr std::uint64_t classic_search_limit = std::uint64_t{4} << 30;

// Reads the open file `fd` from offset head_bytes on, at offsets, in blocks
// of the caller's scratch `block` of `size` bytes (at least 64), skipping the
// holes of a sparse file, and returns encrypted at the lowest marker that the
// file's first head_bytes bytes, at `head`, did not hold in full; regular
// when there is none; read_error when a read failed first or the search
// reached classic_search_limit.
// Example: a file whose only marker starts at offset 0x10000 gives
// encrypted_at(0x10000).
ClassicVerdict search_rest(int fd, const unsigned char *head, unsigned char *block,
			   std::size_t size);

// Opens and checks the file named `name` and closes it again: its first
// head_bytes bytes are searched; a compound file of at least that many bytes
// whose head holds no marker is searched on to its end when its directory
// names EncryptionInfo and EncryptedPackage, or cannot be read. `block` of
// `size` bytes is scratch.
// Anything but a regular file (a folder, a FIFO, a device) is an open error,
// found without blocking.
// Example: a ZIP archive gives regular; a folder or a FIFO, open_error.
ClassicVerdict check_file(const char *name, unsigned char *block, std::size_t size);

#endif
