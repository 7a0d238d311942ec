// The reader of RAR archives, versions 1.5 to 4.x and 5: their headers
// walked one after the other by their sizes, never the data between them,
// read from a ByteSource in a bounded number of reads.
#ifndef ENCCHECK_RAR_H
#define ENCCHECK_RAR_H

#include "formats/core/archive_lock.h"
#include "formats/core/byte_source.h"
#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The bounds of the walk: reads of rar_read_block bytes (more for a longer
// header), at most rar_max_reads of them; a RAR 5 header longer than
// rar5_max_header is damage, as the format caps them at 2 MiB.
constexpr int rar_max_reads = 256;
constexpr std::size_t rar_read_block = 64 << 10;
constexpr std::uint64_t rar5_max_header = 2 << 20;

// Returns the format of the archive whose first `n` bytes are at `head`: 4
// for the signature of RAR 1.5 to 4.x ("Rar!\x1a\x07\x00"), 5 for that of
// RAR 5 ("Rar!\x1a\x07\x01\x00"), 0 for neither.
// Example: the head of a 7z archive gives 0.
int rar_format(const unsigned char *head, std::size_t n);

// Returns what the RAR archive in `src`, whose first `n` bytes are at `head`
// and of format `rar_format(head, n)`, declares of its encryption: names
// when its headers are encrypted (RAR 4: the main header's flag 0x0080;
// RAR 5: an archive encryption header), entries when a file header is
// (RAR 4: flag 0x0004; RAR 5: an encryption record in its extra area),
// none when the walk reaches the end header (or for RAR 4, which older
// versions did not end with one, the end of the file) without one. A volume of a set is told by its own headers, the later ones too. On
// damage, on a walk past rar_max_reads (a bound), or a refused read, returns
// none and sets `*fail`: "damaged RAR archive: ..." with the reason.
// Example: an archive of `rar a -hp` gives names; of `rar a -p`, entries.
ArchiveLock read_rar(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail);

// What a RAR 5 archive states of its first encryption: the fields of its
// archive encryption header, or of the first file encryption record.
struct Rar5Encryption {
	// 0 for AES-256, the one version there is.
	std::uint64_t version = 0;
	// Whether the password check value is there (flag 0x0001).
	bool has_check = false;
	unsigned kdf_count = 0;
	unsigned char salt[16] = {};
	// The check value and its checksum.
	unsigned char check[8] = {};
	unsigned char check_sum[4] = {};
};

// Returns what read_rar returns, and for names or entries of a RAR 5
// archive fills `*enc` with the fields of the header or record that said
// so; a header or record too short for them is damage.
// Example: an archive of `rar a -hp` gives names and its header's salt.
ArchiveLock read_rar5_encryption(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail,
				 Rar5Encryption *enc);

// Returns where the RAR archive after a self-extracting stub starts in the
// file in `src`, whose first `n` bytes are at `head`: the first offset past
// 0 and under stub_search (formats/core/stub.h) of a RAR signature whose first header follows
// it with its CRC right (RAR 4: a main header; RAR 5: a main or archive
// encryption header). Searched only when the head starts as a program does
// (a Windows program's "MZ", an ELF file's "\x7fELF"), in the head and one
// read of the rest of the first stub_search + stub_margin bytes.
// Returns 0 when there is none, and when the read is refused, with `*fail`
// set; when found and `from_there` is given, the bytes read from that
// offset on go there.
// Example: a Windows program of 200 KiB followed by an archive of `rar a`
// gives 204800.
std::uint64_t rar_sfx_offset(ByteSource &src, const unsigned char *head, std::size_t n, Status *fail,
			     std::vector<unsigned char> *from_there = nullptr);

// Returns whether `name` is that of a later volume in RAR's old naming,
// whose extension is "r" or "s" and two digits (".r00", ".s01"), in any case.
// Example: "backup.r00" gives true; "backup.rar" false.
bool is_rar_old_volume_name(std::string_view name);

#endif
