// Opening, reading and closing files through descriptors, the same way on
// Linux and Windows: binary reads, no stream buffers, no allocation; and
// binary mode for the standard streams.
#ifndef ENCCHECK_FILE_IO_H
#define ENCCHECK_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opens `name` for reading, as its bytes stand, and returns its descriptor,
// or -1 with errno set. `nonblocking` keeps a FIFO or a device from holding
// up the open (POSIX; on Windows such names do not block anyway). On Windows
// names are UTF-8; one that is not is taken as text in the console's code
// page, and failing that in the ANSI one (win32.h, legacy_code_pages), as
// cmd.exe and older tools write lists. A POSIX path longer than PATH_MAX
// opens a component at a time. Reads through it leave the file's
// last-access time as it was where the system allows (Linux: O_NOATIME, for
// the file's owner or CAP_FOWNER; Windows: SetFileTime on a handle with
// FILE_WRITE_ATTRIBUTES, for UTF-8 names).
// Example: open_for_reading("a.xlsx") gives 3 in a fresh process.
int open_for_reading(const char *name, bool nonblocking = false);

// Returns the name that open_for_reading(`name`) opens, in UTF-8, as the
// scanner reports a listed name: `name` itself on POSIX, whose names are
// bytes, and on Windows for UTF-8; on Windows a name that is not UTF-8 (a
// list that cmd.exe wrote in the console's code page) as the text of the
// first code page in which it names a file, tried as open_for_reading tries
// them, or itself when it names none.
// Example: on Windows with code page 437, listed_name("caf\x82.xlsx") gives
// "caf\xC3\xA9.xlsx" where that file exists.
std::string listed_name(const std::string &name);

// Returns whether open_for_reading(`name`) failing with `errnum` was the
// system refusing to open a folder: Windows does, with EACCES, where POSIX
// opens it and the check then finds it is no regular file.
// Example: on Windows, is_refused_folder("C:\\docs", EACCES) gives true.
bool is_refused_folder(const char *name, int errnum);

// Closes a descriptor from open_for_reading.
void close_file(int fd);

// Reads into `buf` from the current position until `n` bytes are in, end of
// file or a failed read, and returns how many came; `*failed` tells whether
// a read failed (errno then says why).
// Example: on a 10-byte file, read_full(fd, buf, 4096, &f) gives 10, f false.
std::size_t read_full(int fd, unsigned char *buf, std::size_t n, bool *failed);

// Reads up to `n` bytes at `offset` into `buf`, without moving the file's
// position on POSIX. Returns how many came (fewer only at end of file), or -1
// with errno set when a read failed.
// Example: read_at(fd, 0, buf, 8) on a compound file gives 8, its signature.
long long read_at(int fd, std::uint64_t offset, unsigned char *buf, std::size_t n);

// Moves the file's position to `offset`. Returns false with errno set when
// that failed.
// Example: seek_to(fd, 4097) before reading on after a head of 4097 bytes.
bool seek_to(int fd, std::uint64_t offset);

// Where the data of a sparse file lie: the run found at or after an offset,
// none past it, or a failure (errno set).
enum class DataRun { found, none, failed };

// Finds the first run of data in the open file `fd` at or after `offset`,
// skipping a hole: sets `*start` to where it begins and `*end` to where the
// next hole or the file's end is (the largest value where the system does
// not tell holes, as on Windows). Gives none when only a hole or nothing
// follows `offset`.
// Example: on a file of 15 TiB whose only data are its first 4 KiB,
// find_data(fd, 4096, &s, &e) gives none.
DataRun find_data(int fd, std::uint64_t offset, std::uint64_t *start, std::uint64_t *end);

// What the status of an open file tells: whether it is a regular file,
// and its size in bytes, as the system holds them since the open (no round
// trip to a share's server where the system can avoid it). Returns false
// with errno set when the status could not be read.
struct FileStat {
	bool regular = false;
	std::uint64_t size = 0;
};
bool stat_open_file(int fd, FileStat *st);

// Returns the size of the open file `fd`, the offset of its end, or -1 with
// errno set; cheaper than stat_open_file where the kind of file is known.
// Example: on a file of 4199 bytes it gives 4199.
long long size_of_open_file(int fd);

// Makes `stream` (stdin or stdout) pass bytes as they are: on Windows no
// "\r" is added before each "\n" and a byte 0x1A does not end the input.
// POSIX streams do so already.
void set_binary_mode(std::FILE *stream);

#endif
