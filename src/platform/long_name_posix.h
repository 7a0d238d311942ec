// Paths longer than the system takes in one call (PATH_MAX, 4,096 bytes on
// Linux), opened a component at a time as the walk opens its folders.
#ifndef ENCCHECK_PLATFORM_LONG_NAME_POSIX_H
#define ENCCHECK_PLATFORM_LONG_NAME_POSIX_H

#include <string>

// Opens the folder that holds the last component of `path`, one component
// at a time from "/" or the current folder, each relative to the one before
// and following links as a path's resolution follows them; sets `*leaf` to
// the last component ("." for a path that ends in '/'). Returns the
// folder's descriptor, for openat or fstatat, or -1 with errno set (the
// system's reason for the component that failed, ENAMETOOLONG for one
// longer than NAME_MAX). The work is bounded by the path's length.
// Example: for "a/b/c.xls", opens "a", then "b" in it, and sets *leaf to
// "c.xls".
int open_parent_stepwise(const std::string &path, std::string *leaf);

#endif
