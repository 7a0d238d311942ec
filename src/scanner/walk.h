// The names under the paths given on the command line: files as they are,
// folders in byte order, read ahead on threads of their own while the
// names come out in the order of a walk that reads one folder at a time.
#ifndef ENCCHECK_SCANNER_WALK_H
#define ENCCHECK_SCANNER_WALK_H

#include "platform/folder.h"
#include "platform/status.h"
#include "scanner/name_entry.h"
#include "scanner/scope.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
// reason, without any of its names, and the walk goes on; so is a folder met
// again inside itself (a bind mount, or a link a file server follows), with
// "folder loop". Paths are the root's bytes, its trailing separators
// folded to one (folded_root), joined to each name with one separator ('/',
// or '\\' on Windows) unless the root already ends in one.
//
// Reading ahead. With `jobs` above 1, threads of the walk's own read the
// folders the walk will come to next (those first in walk order among the
// folders whose names are known) while the caller takes names: up to `jobs`
// reads at once (max_readers at most) while reads wait on the storage, two
// while they are quick, and the caller's own while it would wait for one.
// What is read ahead is bounded: at most ahead_per_job * jobs folders read
// (or being read) and not yet come to, and a read starts only while those
// hold fewer than ahead_names names. Beyond that only the folders on the
// way down are held, each with its kept names. A folder the readers have not
// started when the walk comes to it is read by the caller then, and with
// `jobs` of 1 every folder is: one request at a time, each folder read when
// the walk enters it. The names and errors are the same bytes in the same
// order for any `jobs`, but for a tree changed while it is walked: a folder
// is read at some time between the reading of the folder it is in and the
// walk's coming to it.
//
// Every folder below a root is opened relative to the folder it is in,
// never through a link (platform/folder.h: OpenFolder), and each file it
// yields carries its folder, open, for the check to open it relative to:
// so a name swapped for a link after its folder was listed is "not a
// regular file", never followed, and paths have no length limit. The rule
// for descriptors: the walk holds open the deepest open_window folders on
// its way down (fewer under a low open-file limit), each folder read ahead
// holds its own, each read one more for its listing, each entry in flight
// holds its own folder (a shared_ptr), and the last holder closes it; a pool
// over a walk counts files_per_job for each job and open_window besides. A
// folder closed for the window is opened again when the walk comes back to
// it, as ".." of the folder it leaves (OpenFolder::open_parent) or else
// from its nearest open ancestor, and must be the same folder as before
// ("folder changed while being walked" otherwise).
//
// The scope (scanner/scope.h) decides which names of a folder are kept and
// which folders are entered: a name it leaves out is never opened, a folder
// never read; with links followed, the walk goes through them, and a link
// back to a folder it is in is a "folder loop". It never applies to the
// roots themselves. Its rules are pure, and readers ask them too.
//
// Example: Walk({"docs/"}, Scope()) over docs/b/x.doc and docs/b.xlsx yields
// "docs/b/x.doc", then "docs/b.xlsx", then next() gives false; so does
// Walk({"docs//"}, Scope()), its root's trailing separators folded.
// Returns the PATH `path` with the separators that end it folded to the
// first of them, so that "//", which parts an archive from its members
// (-z), never follows the PATH in the paths of its walk: a path of
// separators alone keeps its first. Any other path is as it is.
// Example: folded_root("tree//") gives "tree/"; "tree/" and "tree" are
// unchanged; "//" gives "/".
std::string folded_root(std::string path);

class Walk {
public:
	// How many folders on the way down the walk holds open at most: fewer
	// where the process may open only a few files.
	static constexpr std::size_t open_window = 16;

	// Folders read ahead and not yet come to, for each job.
	static constexpr unsigned ahead_per_job = 2;

	// Folders read at once at most, whatever the jobs: the most jobs give
	// 256 checks and 64 reads in flight, on 320 threads besides the caller.
	static constexpr unsigned max_readers = 64;

	// Names held in folders read ahead past which no read starts.
	static constexpr std::size_t ahead_names = 65536;

	// How many files each job of a pool over a walk may hold open: its own,
	// the folders of the four items in flight that it stands for, the
	// listing of one folder read, and the folders read ahead for it.
	static constexpr unsigned files_per_job = 5 + 1 + ahead_per_job;

	Walk(std::vector<std::string> roots, Scope scope, unsigned jobs = 1);
	~Walk();
	Walk(const Walk &) = delete;
	Walk &operator=(const Walk &) = delete;

	// Fills `e` with the next name and returns true, or returns false when
	// every root is done.
	bool next(NameEntry &e);

	// The folder whose names are being visited now, for a progress line;
	// empty between roots.
	const std::string &current_folder() const;

private:
	struct Node;
	struct Item {
		std::size_t offset; // in Node::names
		std::size_t size;
		bool folder;
		// The folder's node once a reader or the walk took it on.
		std::unique_ptr<Node> child;
		std::optional<FileStamp> stamp; // a file's, from the listing, where it tells
	};
	// Where a folder's node is in walk order: the index of each folder on
	// the way down to it in the one above, from the root's first.
	using Key = std::vector<std::size_t>;
	// The folders whose next folder item may be read ahead, by that item's
	// key: the first is first in walk order.
	using Queue = std::map<Key, Node *>;

	// One folder. Its name, place and parent do not change; its handle,
	// id, names and items are written by the thread that reads it before
	// `state` says read (under lock_), and the items' places then do not
	// change. Fields marked "lock_" are read and written under it; `next`
	// and `path_size` are the walking thread's alone. A node holds its own
	// name, not its path, so that a deep tree costs each level the same:
	// paths are built from the names on the way up when they are needed.
	struct Node {
		std::string name; // its name in the folder above; a root's whole path
		Node *parent = nullptr;
		const Node *root = nullptr; // the root it is below; nullptr for a root
		std::size_t index = 0; // its place among the items of the folder above
		std::size_t depth = 0; // levels below the root
		std::size_t path_size = 0; // its path's length in here_, on the stack
		bool add_separator = false;
		std::shared_ptr<const OpenFolder> handle; // written under lock_ once on the stack
		FolderId id;
		std::string names; // the kept names, back to back
		std::vector<Item> items; // sorted by name
		Status error; // why it could not be read; ok when it was
		std::exception_ptr failure; // what a reader's read threw
		std::size_t next = 0; // the next item the walk yields
		enum class State { reading, read } state = State::reading; // lock_
		bool ahead = false; // counted in ahead_: read by a reader, not yet come to; lock_
		std::size_t cursor = 0; // the next folder item not taken on; lock_
		// In queue_ at `slot`, the one copy of its key; lock_.
		bool queued = false;
		Queue::iterator slot;
	};

	bool take_root(NameEntry &e);
	// The whole path of `n`, built from the names on the way up to its
	// root; its path below the root, '/' between names, for the scope; its
	// key. Any thread may ask: the names and parents do not change.
	static std::string path_of(const Node &n);
	static std::string below_of(const Node &n);
	static Key key_of(const Node &n);
	// The path of stack_[i], from here_.
	std::string stack_path(std::size_t i) const;
	// Whether the listed `entry` of the folder `n`, whose path below the
	// root is `below`, is kept: a folder to go into, or a file to yield.
	bool keeps(const Node &n, const std::string &below, const FolderEntry &entry) const;
	// Ok, or why the folder `n`, open and known by its id, is not gone
	// into: a folder loop.
	Status admit(const Node &n) const;
	// Whether the scope enters the folder `n`, whose id is known: false
	// for one on another volume than its root with -x.
	bool enters(const Node &n) const;
	// Opens the folder `n` in `above` (unless it is open), `path` its whole
	// path, and reads its kept names into it, sorted; on failure leaves the
	// reason in n.error.
	void load(Node &n, std::shared_ptr<const OpenFolder> above, const std::string &path) const;
	Status read(Node &n) const;
	// Whether a reader took on the folder item `at` of `f`.
	bool taken_on(Node &f, std::size_t at);
	// The node of the folder item `at` of the walk's current folder `f`,
	// read: by a reader, waited for, or now on this thread.
	std::unique_ptr<Node> take_child(Node &f, std::size_t at);
	// A node for the folder item `at` of `f`, and `f` moved on to its next
	// folder item. Under lock_.
	Node *start_child(Node &f, std::size_t at);
	void enter(std::unique_ptr<Node> n);
	// Pops the stack's last folder.
	void leave();
	// Takes `n` out of the queue and drops the folders in it that readers
	// took on, once read, and theirs. Under `hold`.
	void discard(Node &n, std::unique_lock<std::mutex> &hold);
	// Makes sure stack_[i] is open; returns ok, or why it cannot be.
	Status reopen(std::size_t i);
	// Sets the handle of the node `n` on the stack. Under lock_.
	void set_handle(Node &n, std::shared_ptr<const OpenFolder> handle);

	// Under lock_: the queue of folders whose next folder item may be read.
	void enqueue(Node &n);
	void dequeue(Node &n);
	// Under lock_: how many reads may run at once now, whether a read
	// ahead is within the bounds, whether a reader may start one, starting
	// a reader when all are busy, and a reader's life.
	unsigned reads_wanted() const;
	bool may_start_ahead() const;
	bool may_start() const;
	void wake_reader();
	void spawn_reader();
	void read_ahead();
	// Reads the folder first in walk order of those whose place is known
	// ahead, `hold` unlocked meanwhile; false when there was no memory to.
	bool read_one(std::unique_lock<std::mutex> &hold);
	void learn(std::chrono::steady_clock::duration took);

	std::vector<std::string> roots_;
	std::size_t window_; // open_window, or fewer
	std::size_t next_root_ = 0;
	Scope scope_;
	std::vector<std::unique_ptr<Node>> stack_;
	// The path of the folder on top of the stack, each folder below it
	// ending at its path_size: one string for the way down, not one a level.
	std::string here_;

	const unsigned jobs_;
	const std::size_t max_ahead_;
	std::mutex lock_;
	std::condition_variable work_ready_, node_read_;
	Queue queue_;
	std::size_t ahead_ = 0, held_ = 0; // folders and names read ahead
	unsigned busy_ = 0, idle_ = 0;
	const Node *waited_for_ = nullptr;
	std::uint16_t recent_ = 0; // a bit for each of the last reads: slow or not
	bool slow_ = false; // whether most of them were
	bool closing_ = false, spawn_failed_ = false;
	std::vector<std::thread> readers_;
};

#endif
