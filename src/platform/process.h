// What a process may hold at once and how its threads share it: the limit
// on open files, and a table of open files of a thread's own.
#ifndef ENCCHECK_PROCESS_H
#define ENCCHECK_PROCESS_H

// Gives the calling thread a table of open files of its own where the
// platform allows it (Linux): threads that share one take its lock and count
// references on every open, read and close. Files the thread opens after it
// are its own to close. Does nothing where the platform has no such table, or
// when it fails, which only costs time.
// Example: a pool's worker calls it first, then opens and closes its files.
void private_open_file_table();

// Returns the most files the process may have open at once, or the largest
// unsigned long long when the platform sets no such limit or does not say.
// Example: 1024 under the usual soft limit of a Linux shell.
unsigned long long open_file_limit();

// Returns 0 when the process can open one more file now, else the errno
// that says why not (EMFILE under `ulimit -n 3`); 0 where the platform has
// no such check to make.
int open_file_refused();

#endif
