// Temporary files that nothing can leave behind: the place where -z keeps a
// member too large for memory while it is checked.
#ifndef ENCCHECK_TEMP_FILE_H
#define ENCCHECK_TEMP_FILE_H

#include "platform/status.h"

#include <cstddef>

// Opens a new, empty file for reading and writing in the system's folder of
// temporary files, one that the system removes when its descriptor is
// closed or the process ends, however it ends, and puts its descriptor in
// `*fd`. Returns ok, or the system's failure when none could be had. Linux: an
// unnamed O_TMPFILE in $TMPDIR (an absolute path), else /tmp; where the file
// system has no O_TMPFILE, a file made there by mkstemp and unlinked at
// once. Windows: FILE_FLAG_DELETE_ON_CLOSE and FILE_ATTRIBUTE_TEMPORARY in
// GetTempPath's folder, which no other handle may open. Close it with
// close_file (file_io.h).
// Example: open_temporary_file(&fd) gives ok and fd 4, and the folder shows
// no new name on Linux.
Status open_temporary_file(int *fd);

// Writes the `n` bytes at `buf` at the file's position. Returns false with
// errno set when a write failed (a full disk: ENOSPC).
// Example: write_all(fd, buf, 10) on a temporary file gives true.
bool write_all(int fd, const unsigned char *buf, std::size_t n);

#endif
