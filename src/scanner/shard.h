// The depth at which a sweep shared by several hosts (--shard I/N) shares
// out the folders of its roots, when --shard-depth does not say it.
#ifndef ENCCHECK_SCANNER_SHARD_H
#define ENCCHECK_SCANNER_SHARD_H

#include "scanner/scope.h"

#include <cstddef>
#include <string>
#include <vector>

// The deepest level looked at, and the most folders listed, to choose it.
constexpr std::size_t shard_max_depth = 8;
constexpr std::size_t shard_max_listed = 100000;

// Returns the first depth below `roots` (1 for the folders in them) at
// which the folders that `scope` enters number at least 16 for each of the
// `count` shares, counted over every root; the deepest level with any
// folder when none has that many, looking no deeper than shard_max_depth
// and listing no more than shard_max_listed folders; 1 when the roots hold
// no folder. Every host that walks the same tree comes to the same depth;
// a folder added may move it, which --shard-depth prevents.
// Example: roots holding 40 folders, each holding 10, and count 4 give 2.
std::size_t choose_shard_depth(const std::vector<std::string> &roots, const Scope &scope, unsigned count);

#endif
