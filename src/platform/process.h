// What a process may hold at once and how its threads share it: the limit
// on open files, a table of open files of a thread's own, the cores it may
// run on and the processor time a thread has spent.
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

// Returns the number of cores the process may run on (its affinity where the
// platform has one, such as under taskset), at least 1.
// Example: 2 under `taskset -c 0,1` on a machine of 16 cores.
unsigned usable_cores();

// Returns the processor time the calling thread has spent so far, user and
// system, in nanoseconds; 0 where the platform does not say.
// Example: about 40,000,000 more after 40 ms of hashing.
unsigned long long thread_processor_ns();

// Returns how many times the calling thread has given up its core to wait
// (for the storage, a lock, a sleep) rather than been put aside for
// another thread; the largest unsigned long long where the platform does
// not say.
// Example: a few more after a read from a share; none more after hashing
// on a busy machine.
unsigned long long thread_waits();

// Returns 0 when the process can open one more file now, else the errno
// that says why not (EMFILE under `ulimit -n 3`); 0 where the platform has
// no such check to make.
int open_file_refused();

#endif
