// The owner's name of a file on POSIX, as the scanner reports it, from the
// user number that a stat gives.
#ifndef ENCCHECK_PLATFORM_OWNER_POSIX_H
#define ENCCHECK_PLATFORM_OWNER_POSIX_H

#include <sys/types.h>

#include <string>

// Returns the account name of `uid`, or its number where it has none: asked
// of the account database once per owner in the run (a cache of at most
// 4,096 owners); safe from any thread.
// Example: owner_name_of(0) gives "root".
std::string owner_name_of(uid_t uid);

#endif
