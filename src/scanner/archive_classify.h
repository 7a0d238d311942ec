// The verdict on 7z and RAR archives, and on the later volumes of a split
// 7z archive, which its first volume stands for.
#ifndef ENCCHECK_SCANNER_ARCHIVE_CLASSIFY_H
#define ENCCHECK_SCANNER_ARCHIVE_CLASSIFY_H

#include "formats/byte_source.h"
#include "formats/verdict.h"

#include <cstddef>
#include <optional>
#include <string_view>

// The kinds of the archives: the scheme, and "-names" when the headers are
// encrypted too, so that the names of the entries are hidden.
inline constexpr const char *kind_7z_aes = "7z-aes";
inline constexpr const char *kind_7z_aes_names = "7z-aes-names";
inline constexpr const char *kind_rar4 = "rar4";
inline constexpr const char *kind_rar4_names = "rar4-names";
inline constexpr const char *kind_rar5 = "rar5";
inline constexpr const char *kind_rar5_names = "rar5-names";

// Returns the verdict on the file in `src` named `path` when it is a 7z or
// RAR archive by the `n` bytes of its head at `head`, or a later volume of a
// split 7z archive by its name; nothing for any other file. An encrypted
// archive needs a password (no archiver has one of its own); a damaged one
// is an error with its reason; the first volume of a split 7z archive,
// whose end header is in its last volume, and the later ones are errors
// that say so.
// Example: the head of `7z a -p -mhe=on` gives encrypted, kind
// "7z-aes-names", password required.
std::optional<Classification> classify_archive(ByteSource &src, const unsigned char *head, std::size_t n,
					       std::string_view path);

#endif
