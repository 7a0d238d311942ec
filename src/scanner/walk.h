// The names under the paths given on the command line: files as they are,
// folders walked one at a time in byte order, documents only by default.
#ifndef ENCCHECK_SCANNER_WALK_H
#define ENCCHECK_SCANNER_WALK_H

#include "platform/folder.h"
#include "scanner/name_entry.h"
#include "scanner/scope.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Yields the names to check under `roots`, in order. A root that is a file
// (following symbolic links) is yielded whatever its name; a root that is a
// folder is walked; a root that is missing, or a FIFO, device or socket, is
// yielded with an error and never opened.
//
// In a walk the names of each folder are taken in byte order, a folder's
// contents taking its place in that order; symbolic links (and, on Windows,
// junctions) are skipped unless the scope follows them, as are FIFOs,
// devices and sockets; regular files are yielded when the scope keeps them:
// by default when is_document_name (scanner/document_name.h) holds, or
// whatever their name with `all_files`. A folder that cannot be read is yielded once with the
// reason, without any of its names, and the walk goes on; so is a folder met again inside itself (a
// bind mount, or a link a file server follows), with "folder loop". Paths
// are the root's bytes joined to each name with one separator ('/', or '\\'
// on Windows) unless the root already ends in one.
//
// Only the folders on the way down are held in memory, each read when the
// walk enters it, and of each only the names that could yield something.
//
// Every folder below a root is opened relative to the folder it is in,
// never through a link unless the scope follows links (platform/folder.h:
// OpenFolder), and each file it
// yields carries its folder, open, for the check to open it relative to:
// so a name swapped for a link after its folder was listed is "not a
// regular file", never followed, and paths have no length limit. The rule
// for descriptors: the walk holds open the deepest open_window folders on
// its way down (fewer under a low open-file limit), each entry in flight
// holds its own folder (a shared_ptr), and the last holder closes it; so at
// most open_window plus the entries in flight are open, and a pool over a
// walk counts files_per_job for each job. A folder closed for the window is opened again from its
// nearest open ancestor when the walk comes back to it, and must be the same
// folder as before ("folder changed while being walked" otherwise).
//
// The scope (scanner/scope.h) decides which names of a folder are kept and
// which folders are entered: a name it leaves out is never opened, a folder
// never read; with links followed, the walk goes through them, and a link
// back to a folder it is in is a "folder loop". It never applies to the
// roots themselves.
//
// Example: Walk({"docs/"}, false) over docs/b/x.doc and docs/b.xlsx yields
// "docs/b/x.doc", then "docs/b.xlsx", then next() gives false.
class Walk {
public:
	// How many folders on the way down the walk holds open at most: fewer
	// where the process may open only a few files.
	static constexpr std::size_t open_window = 16;

	// How many files each job of a pool over a walk may hold open: its own,
	// and the folders of the four items in flight that it stands for.
	static constexpr unsigned files_per_job = 5;

	Walk(std::vector<std::string> roots, bool all_files);
	Walk(std::vector<std::string> roots, Scope scope);

	// Fills `e` with the next name and returns true, or returns false when
	// every root is done.
	bool next(NameEntry &e);

	// The folder whose names are being visited now, for a progress line;
	// empty between roots.
	const std::string &current_folder() const;

private:
	struct Item {
		std::size_t offset; // in Folder::names
		std::size_t size;
		bool folder;
		std::optional<FileStamp> stamp; // from the listing, where it tells
	};
	struct Folder {
		std::string path;
		std::string leaf; // its name in the folder above; empty for a root
		std::shared_ptr<const OpenFolder> handle; // null once out of the window
		bool add_separator = false;
		FolderId id;
		std::string below; // its path below the root, for the scope
		std::size_t depth = 0; // 0 for a root
		std::string names; // the kept names, back to back
		std::vector<Item> items; // sorted by name
		std::size_t next = 0;
	};

	bool take_root(NameEntry &e);
	bool enter(std::string path, std::string leaf, std::shared_ptr<const OpenFolder> handle, NameEntry &e);
	// Makes sure stack_[i] is open; returns the reason when it cannot be.
	std::string reopen(std::size_t i);
	// Reads the kept names of the open `f` into `f`, sorted; returns the reason
	// when the folder cannot be read or is one of the folders it is in,
	// else "".
	std::string read(Folder &f) const;
	bool is_ancestor(const Folder &f) const;

	std::vector<std::string> roots_;
	std::size_t window_; // open_window, or fewer
	std::size_t next_root_ = 0;
	Scope scope_;
	std::vector<Folder> stack_;
	std::string no_folder_;
};

#endif
