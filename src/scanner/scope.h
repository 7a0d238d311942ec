// What a walk takes in, by the scope options: the names it keeps (-E, -d, -e,
// -a), the folders it enters (-x) and whether it follows links (-L). Pure
// functions of names, paths below a root, depths and folder identities, so
// that the walk only asks them.
#ifndef ENCCHECK_SCANNER_SCOPE_H
#define ENCCHECK_SCANNER_SCOPE_H

#include "platform/folder.h"
#include "platform/path.h"
#include "platform/status.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ScopeOptions {
	std::vector<std::string> exclude; // -E GLOB, as given; then those of the files
	std::vector<std::string> exclude_from; // --exclude-from FILE, as given
	std::size_t max_depth = 0; // -d N; 0 for no limit
	bool one_file_system = false; // -x
	std::vector<std::string> extensions; // -e EXT, as given
	bool all_files = false; // -a
	bool follow_links = false; // -L
	// --shard I/N: this walk's share, 1 to N, of N; 0 and 0 for the whole
	// tree. --shard-depth D: the depth of the folders shared out (0 until
	// the scanner has chosen it).
	unsigned shard_index = 0;
	unsigned shard_count = 0;
	std::size_t shard_depth = 0;
};

// Returns the share, 1 to `count`, that the folder whose path below its
// root is `below` (as path_below gives it) falls to: the first 8 bytes of
// the SHA-256 of that path, big-endian, modulo `count`, plus one, so that
// every host and system agrees and no folder added elsewhere moves it.
// Example: shard_of("a/b", 1) gives 1.
unsigned shard_of(std::string_view below, unsigned count);

// Returns ok, or what is wrong with `glob` as -E takes it (invalid): it must
// name something besides its separators.
// Example: exclude_error("/").text() gives "expected a glob, such as
// .snapshot".
Status exclude_error(std::string_view glob);

// Appends to `globs` the globs of `text`, an --exclude-from file, one a line
// as rsync and tar read them: the line end (LF or CRLF) and a UTF-8
// byte-order mark at the start removed, empty lines skipped, every other
// line a glob as -E takes it ('#' starts no comment: "#recycle" is a
// folder's name). A file that starts with a UTF-16LE or UTF-16BE byte-order
// mark (Windows PowerShell 5.1's `>`) is read as its UTF-8, as a --list is
// (text/utf16.h). Returns ok or, for the first line exclude_error refuses
// or that holds a zero byte, invalid with "LINE: REASON".
// Example: exclude_lines(".snapshot\r\n\n#recycle\n", g) gives ok and
// appends ".snapshot" and "#recycle"; exclude_lines("a\n/\n", g) gives
// "2: expected a glob, such as .snapshot".
Status exclude_lines(std::string_view text, std::vector<std::string> &globs);

// Returns ok, or what is wrong with `ext` as -e takes it (invalid): one
// leading '.' is allowed, a separator or nothing else is not.
// Example: extension_error(".xlsx") gives ok; extension_error("a/b") invalid.
Status extension_error(std::string_view ext);

// Returns the path below a root of the name `name` in the folder `below`,
// itself below the root ("" for the root): the two joined with '/', on every
// system.
// Example: path_below("a/b", "c.doc") gives "a/b/c.doc"; path_below("", "a") "a".
std::string path_below(std::string_view below, std::string_view name);

class Scope {
public:
	// Takes the options as the command line gave them, already checked by
	// exclude_error and extension_error. `any_case` says whether globs match
	// ASCII letters in either case, as names on Windows do; else they match
	// exact bytes. Extensions match in any case everywhere, as the default
	// list does.
	explicit Scope(const ScopeOptions &options = {}, bool any_case = names_in_any_case);

	// Returns whether a walk keeps the name `name` found in the folder
	// `below` (its path below the root, as path_below gives it), `depth`
	// levels below the root (1 for the names in it): a folder, when
	// `folder`, to enter; else a regular file, to check. A folder is kept
	// when it is less than max_depth deep and no glob excludes it; a file
	// when it is at most max_depth deep, its name is kept (every name with
	// all_files; one ending in "." and one of `extensions`, in any case,
	// when there are any; else is_document_name) and no glob excludes it.
	// A glob without '/' matches the name; one with a '/' inside matches
	// the path below the root, component by component, '*' never crossing
	// a '/' and a component "**" standing for any number of folders (none
	// included); a leading '/' only says it is such a path; a trailing '/'
	// makes it match folders alone. For a share of the tree (--shard I/N),
	// a folder shard_depth deep is kept when shard_of its path is I, and a
	// file at most that deep when I is 1: the shares split the tree, each
	// name in one of them.
	// Example: with exclude {".snapshot", "a/*/tmp", "*.bak"},
	// keeps("x", ".snapshot", true, 2), keeps("a/b", "tmp", true, 3) and
	// keeps("", "c.bak", false, 1) give false; keeps("a", "tmp", true, 2)
	// gives true.
	bool keeps(std::string_view below, std::string_view name, bool folder, std::size_t depth) const;

	// Returns whether a walk enters the folder `folder`, whose root is
	// `root`: always, but with one_file_system when both are known and on
	// different volumes (device on POSIX, volume serial on Windows).
	// Example: with one_file_system, enters({5, 9}, {4, 2}) gives false.
	bool enters(const FolderId &folder, const FolderId &root) const;

	// Returns whether a file named `name` is checked by its name alone:
	// every name with all_files, else as keeps() tells by its extension.
	// The look inside archives (-z) takes its members by it.
	// Example: with the defaults, checks_name("a/b.PDF") gives true.
	bool checks_name(std::string_view name) const { return file_name_kept(name); }

	// Whether the walk follows symbolic links (and junctions on Windows).
	bool follows_links() const { return follow_links_; }

	// Whether keeps() reads its `below`: some glob holds a '/', or the walk
	// takes a share of the tree.
	bool matches_paths() const { return path_globs_ || shard_count_ > 1; }

	// Returns whether the walk reports the folder `depth` levels below its
	// root (0 for the root) when it cannot be read, and yields a root that
	// is a file: always, but for a share of the tree the folders above the
	// shared ones, and the roots, are the first share's alone.
	// Example: with --shard 2/3 and depth 2, owns(1) is false, owns(2) true.
	bool owns(std::size_t depth) const
	{
		return shard_count_ <= 1 || depth >= shard_depth_ || shard_index_ == 1;
	}

private:
	struct Glob {
		std::string pattern; // without its leading and trailing '/'
		bool path = false; // matched against the path below the root
		bool folders_only = false; // it ended in '/'
	};

	bool excluded(std::string_view below, std::string_view name, bool folder) const;
	bool file_name_kept(std::string_view name) const;

	std::vector<Glob> globs_;
	bool path_globs_ = false; // whether any glob is matched against a path
	std::vector<std::string> extensions_; // in lower case, without a '.'
	std::size_t max_depth_ = 0;
	bool one_file_system_ = false;
	bool all_files_ = false;
	bool follow_links_ = false;
	bool any_case_ = false;
	unsigned shard_index_ = 0, shard_count_ = 0;
	std::size_t shard_depth_ = 0;
};

#endif
