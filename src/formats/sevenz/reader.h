// The reader of 7z archives: the signature header, the end header it points
// to and, when that header is packed with LZMA or LZMA2, the header decoded
// by liblzma as a stream, read from a ByteSource in bounded reads and memory.
#ifndef ENCCHECK_SEVENZ_H
#define ENCCHECK_SEVENZ_H

#include "formats/core/archive_lock.h"
#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Bytes of the signature header that opens every 7z archive.
constexpr std::size_t sevenz_signature_header_bytes = 32;

// The bounds of the reader. An end header, plain or unpacked, of more than
// sevenz_max_header bytes is damage (each is read whole, to check its
// CRC), as is a packed one whose LZMA dictionary, once cut to the header's
// size (a larger one serves no purpose), is above sevenz_max_dictionary,
// or one that needs more than sevenz_max_reads reads of at most
// sevenz_read_block bytes.
constexpr std::uint64_t sevenz_max_header = std::uint64_t{64} << 20;
constexpr std::uint32_t sevenz_max_dictionary = 16u << 20;
constexpr int sevenz_max_reads = 256;
// An archive listing more than this many files is not listed
// (formats/sevenz/listing.cpp).
constexpr std::uint64_t sevenz_max_files = 1000000;
// The listing that the look inside and the bank read keeps at most
// sevenz_max_listing bytes of parsed structures (more is an error, "its
// listing needs more than 16 MiB"), and its first sevenz_max_listed
// entries, one past the look inside's max_listed: a longer listing is cut
// there, its rest checked but not kept. The verdict keeps none of them.
constexpr std::uint64_t sevenz_max_listing = std::uint64_t{16} << 20;
constexpr std::uint64_t sevenz_max_listed = 100001;
constexpr std::size_t sevenz_read_block = 256 << 10;
// Encoded headers that are followed to the header: one, as 7-Zip reads
// no encoded header within another.
constexpr int sevenz_max_nesting = 1;

// Returns whether the `n` bytes at `head` start with 7z's signature,
// "7z\xBC\xAF\x27\x1C".
// Example: the head of a ZIP archive gives false.
bool is_sevenz_signature(const unsigned char *head, std::size_t n);

// Returns what the 7z archive in `src`, whose first `n` bytes are at `head`,
// declares of its encryption: names when its end header is encoded by a
// folder whose coders include 7-Zip's AES-256 coder (06F10701), entries when
// a folder of its main streams does, none otherwise (an archive of empty
// files alone has no folder). On damage or a refused read it returns none
// and sets `*fail`: "damaged 7z archive: ..." with the reason.
// Example: the bytes of `7z a -p -mhe=on` give names; of `7z a -p`, entries.
ArchiveLock read_sevenz(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail);

// Returns whether the signature header in the `n` bytes at `head`, its CRC
// right, points to
// an end header past `size` bytes, as that of the first volume of a split
// archive does: the end header is in the last volume.
// Example: the head of "backup.7z.001" of a set of two gives true.
bool sevenz_end_header_beyond(const unsigned char *head, std::size_t n, std::uint64_t size);

// Returns where the 7z archive after a self-extracting stub starts in the
// file in `src`, whose first `n` bytes are at `head`: the first offset past
// 0 and under stub_search (formats/core/stub.h) of a signature header whose version is 0
// and whose start header's CRC holds; 0 for a file that begins as no
// program or holds none. Puts the archive's first bytes, as many as were
// read, in `*from_there`. Sets `*fail` for a refused read. Costs one read
// of the rest of the first stub_search + stub_margin bytes
// (read_stub_window), which the RAR search reads alike.
std::uint64_t sevenz_sfx_offset(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail,
				std::vector<unsigned char> *from_there = nullptr);

// Returns the number of a volume of a split 7z archive named `name`, which
// ends in ".7z." and three or more digits, in any case: 1 for
// "backup.7z.001"; 0 for any other name.
unsigned sevenz_volume_number(std::string_view name);

#endif
