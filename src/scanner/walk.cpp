// The names under the paths given on the command line: folders read through
// the platform's folder listing, each opened relative to the folder it is
// in, on the walking thread or ahead of it on readers.
#include "scanner/walk.h"

#include "platform/path.h"
#include "platform/process.h"

#include <algorithm>
#include <bit>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// Reads that wait on the storage (a share, a cold disk) take longer than
// this; quicker ones mostly compute, and more than two readers would only
// contend for the processor and the file system's locks.
constexpr std::chrono::nanoseconds slow_read = std::chrono::microseconds(200);

} // namespace

std::string folded_root(std::string path)
{
	const std::size_t last = path.find_last_not_of(path_separators);
	// "a//" keeps "a/"; "//" keeps "/".
	const std::size_t keep = last == std::string::npos ? 1 : last + 2;
	if (path.size() > keep)
		path.resize(keep);
	return path;
}

Walk::Walk(std::vector<std::string> roots, Scope scope, unsigned jobs)
	: roots_(std::move(roots)), scope_(std::move(scope)), jobs_(jobs),
	  max_ahead_(static_cast<std::size_t>(ahead_per_job) * jobs)
{
	for (std::string &root : roots_)
		root = folded_root(std::move(root));
	// The standard streams, one file being checked and the copy a listing
	// takes of its folder stay within the limit however low it is.
	const unsigned long long files = open_file_limit();
	const unsigned long long fit = files > 8 ? (files - 8) / 4 : 1;
	window_ = static_cast<std::size_t>(std::clamp<unsigned long long>(fit, 1, open_window));
}

Walk::~Walk()
{
	{
		std::lock_guard<std::mutex> hold(lock_);
		closing_ = true;
	}
	work_ready_.notify_all();
	for (std::thread &t : readers_)
		t.join();
}

const std::string &Walk::current_folder() const
{
	return here_;
}

std::string Walk::path_of(const Node &n)
{
	if (n.parent == nullptr)
		return n.name;
	std::vector<const Node *> up;
	std::size_t size = 0;
	for (const Node *at = &n; at != nullptr; at = at->parent) {
		up.push_back(at);
		size += at->name.size() + 1;
	}
	std::string path;
	path.reserve(size);
	for (auto it = up.rbegin(); it != up.rend(); ++it) {
		if (it != up.rbegin() && (*(it - 1))->add_separator)
			path += path_separator;
		path += (*it)->name;
	}
	return path;
}

std::string Walk::below_of(const Node &n)
{
	std::vector<const Node *> up;
	for (const Node *at = &n; at->parent != nullptr; at = at->parent)
		up.push_back(at);
	std::string below;
	for (auto it = up.rbegin(); it != up.rend(); ++it)
		below = path_below(below, (*it)->name);
	return below;
}

Walk::Key Walk::key_of(const Node &n)
{
	Key key(n.depth);
	for (const Node *at = &n; at->parent != nullptr; at = at->parent)
		key[at->depth - 1] = at->index;
	return key;
}

std::string Walk::stack_path(std::size_t i) const
{
	return here_.substr(0, stack_[i]->path_size);
}

bool Walk::next(NameEntry &e)
{
	for (;;) {
		if (stack_.empty()) {
			if (next_root_ == roots_.size())
				return false;
			if (take_root(e))
				return true;
			continue;
		}
		Node &f = *stack_.back();
		if (f.next == f.items.size()) {
			leave();
			continue;
		}
		const std::size_t at = f.next++;
		const Item &item = f.items[at];
		// A folder a reader took on needs nothing of the folder it is in.
		if (const Status error = item.folder && taken_on(f, at) ? Status() : reopen(stack_.size() - 1);
		    !error.ok()) {
			// The folder cannot be gone back into: the rest of its names
			// are lost, and it is reported once, by the share that owns it.
			const bool owned = scope_.owns(f.depth);
			e.path = here_;
			e.error = error.text();
			e.folder.reset();
			e.is_folder = true;
			leave();
			if (!owned)
				continue;
			return true;
		}
		if (item.folder) {
			std::unique_ptr<Node> child = take_child(f, at);
			if (!child->error.ok()) {
				if (!scope_.owns(child->depth))
					continue;
				e.path = path_of(*child);
				e.error = child->error.text();
				e.folder.reset();
				e.is_folder = true;
				return true;
			}
			// `f` is not used past here: entering may move the stack.
			if (!child->items.empty())
				enter(std::move(child));
			continue;
		}
		std::string path;
		path.reserve(here_.size() + 1 + item.size);
		path += here_;
		if (f.add_separator)
			path += path_separator;
		path.append(f.names, item.offset, item.size);
		e.leaf_at = path.size() - item.size;
		e.path = std::move(path);
		e.error.clear();
		e.folder = f.handle;
		e.is_folder = false;
		e.stamp = item.stamp;
		return true;
	}
}

bool Walk::take_root(NameEntry &e)
{
	std::string &root = roots_[next_root_++];
	Status error;
	e.folder.reset();
	const PathKind kind = path_kind(root, error);
	// A share of the tree walks its folders: the roots' own records are the
	// first share's.
	if (kind != PathKind::folder && !scope_.owns(0))
		return false;
	switch (kind) {
	case PathKind::file:
		e.path = std::move(root);
		e.error.clear();
		e.is_folder = false;
		return true;
	case PathKind::folder: {
		std::shared_ptr<const OpenFolder> handle =
		    OpenFolder::open_root(root, error, scope_.follows_links());
		if (handle == nullptr) {
			if (!scope_.owns(0))
				return false;
			e.path = std::move(root);
			e.error = error.text();
			e.is_folder = true;
			return true;
		}
		auto n = std::make_unique<Node>();
		n->name = std::move(root);
		n->add_separator = needs_separator(n->name);
		n->handle = std::move(handle);
		const auto start = std::chrono::steady_clock::now();
		load(*n, nullptr, n->name);
		std::lock_guard<std::mutex> hold(lock_);
		learn(std::chrono::steady_clock::now() - start);
		n->state = Node::State::read;
		if (!n->error.ok()) {
			if (!scope_.owns(0))
				return false;
			e.path = std::move(n->name);
			e.error = n->error.text();
			e.is_folder = true;
			return true;
		}
		if (!n->items.empty()) {
			here_ = n->name;
			n->path_size = here_.size();
			stack_.push_back(std::move(n));
			enqueue(*stack_.back());
			wake_reader();
		}
		return false;
	}
	case PathKind::other:
		e.path = std::move(root);
		e.error = "not a regular file";
		e.is_folder = false;
		return true;
	case PathKind::failed:
		break;
	}
	e.path = std::move(root);
	e.error = error.text();
	e.is_folder = false;
	return true;
}

bool Walk::keeps(const Node &n, const std::string &below, const FolderEntry &entry) const
{
	// Scope: exclusions, depth, extensions (-E, -d, -e, -a).
	return entry.kind != EntryKind::other &&
	       scope_.keeps(below, entry.name, entry.kind == EntryKind::folder, n.depth + 1);
}

Status Walk::admit(const Node &n) const
{
	// The ancestors' ids were known before their names were, so before
	// this node was made.
	if (n.id.known())
		for (const Node *up = n.parent; up != nullptr; up = up->parent)
			if (up->id == n.id)
				return Status::invalid("folder loop");
	return {};
}

bool Walk::enters(const Node &n) const
{
	return scope_.enters(n.id, n.root == nullptr ? n.id : n.root->id);
}

void Walk::load(Node &n, std::shared_ptr<const OpenFolder> above, const std::string &path) const
{
	if (n.handle == nullptr) {
		Status error;
		std::shared_ptr<const OpenFolder> handle =
			above->open_child(n.name.c_str(), path, error);
		// The folder above stays open for its own holders only.
		above.reset();
		if (handle == nullptr) {
			n.error = std::move(error);
			return;
		}
		n.handle = std::move(handle);
	}
	n.error = read(n);
	// A folder with nothing to yield or go into holds no descriptor.
	if (!n.error.ok() || n.items.empty())
		n.handle.reset();
}

Status Walk::read(Node &n) const
{
	n.id = n.handle->id();
	// Scope: a folder on another volume than its root (-x) is left
	// unread, without a word, as find -xdev does; with no names it is
	// not gone into.
	if (!enters(n))
		return {};
	FolderListing listing;
	if (Status opened = listing.open(*n.handle); !opened.ok())
		return opened;
	if (Status admitted = admit(n); !admitted.ok())
		return admitted;
	const std::string below = scope_.matches_paths() ? below_of(n) : std::string();
	for (FolderEntry entry; listing.next(entry);) {
		if (keeps(n, below, entry)) {
			n.items.push_back({n.names.size(), entry.name.size(),
					   entry.kind == EntryKind::folder, nullptr, entry.stamp});
			n.names += entry.name;
		}
	}
	if (!listing.error().ok()) {
		n.items.clear();
		n.names.clear();
		return listing.error();
	}
	const std::string &names = n.names;
	std::sort(n.items.begin(), n.items.end(), [&names](const Item &a, const Item &b) {
		// char_traits<char> compares as unsigned char, like memcmp.
		return std::string_view(names).substr(a.offset, a.size) <
		       std::string_view(names).substr(b.offset, b.size);
	});
	while (n.cursor < n.items.size() && !n.items[n.cursor].folder)
		++n.cursor;
	return {};
}

Walk::Node *Walk::start_child(Node &f, std::size_t at)
{
	// Whatever may throw comes before the node takes its place.
	const Item &item = f.items[at];
	auto c = std::make_unique<Node>();
	c->name.assign(f.names, item.offset, item.size);
	c->add_separator = needs_separator(c->name);
	c->parent = &f;
	c->root = f.root == nullptr ? &f : f.root;
	c->index = at;
	c->depth = f.depth + 1;
	Node *made = c.get();
	f.items[at].child = std::move(c);
	dequeue(f);
	f.cursor = at + 1;
	while (f.cursor < f.items.size() && !f.items[f.cursor].folder)
		++f.cursor;
	enqueue(f);
	return made;
}

bool Walk::taken_on(Node &f, std::size_t at)
{
	std::lock_guard<std::mutex> hold(lock_);
	return f.items[at].child != nullptr;
}

std::unique_ptr<Walk::Node> Walk::take_child(Node &f, std::size_t at)
{
	std::unique_lock<std::mutex> hold(lock_);
	Item &item = f.items[at];
	if (item.child == nullptr) {
		// No reader took it on: the walk reads it now, as with one job.
		Node &c = *start_child(f, at);
		std::shared_ptr<const OpenFolder> above = f.handle;
		wake_reader();
		hold.unlock();
		// `f` is on top of the stack: its path is here_.
		std::string path = here_;
		if (f.add_separator)
			path += path_separator;
		path += c.name;
		const auto start = std::chrono::steady_clock::now();
		load(c, std::move(above), path);
		hold.lock();
		learn(std::chrono::steady_clock::now() - start);
		c.state = Node::State::read;
		enqueue(c);
	} else if (item.child->state == Node::State::reading) {
		waited_for_ = item.child.get();
		while (item.child->state == Node::State::reading) {
			// While reads are quick, handing a folder over costs more than
			// reading one: the walk reads the next one waiting meanwhile,
			// rather than sleep until its own is read.
			if (!slow_ && may_start_ahead()) {
				if (read_one(hold))
					continue;
			}
			node_read_.wait(hold);
		}
		waited_for_ = nullptr;
	}
	std::unique_ptr<Node> c = std::move(item.child);
	if (c->ahead) {
		c->ahead = false;
		--ahead_;
		held_ -= c->items.size();
	}
	wake_reader();
	if (c->failure)
		std::rethrow_exception(c->failure);
	return c;
}

void Walk::enter(std::unique_ptr<Node> n)
{
	if (stack_.back()->add_separator)
		here_ += path_separator;
	here_ += n->name;
	n->path_size = here_.size();
	stack_.push_back(std::move(n));
	if (stack_.size() > window_) {
		std::lock_guard<std::mutex> hold(lock_);
		set_handle(*stack_[stack_.size() - 1 - window_], nullptr);
	}
}

void Walk::leave()
{
	std::shared_ptr<const OpenFolder> up;
	if (stack_.size() >= 2) {
		const Node &below = *stack_.back(), &f = *stack_[stack_.size() - 2];
		// Out of the window, the folder gone back to is opened as ".." of
		// the one left: from its nearest open ancestor, the cost of each
		// level would grow with the depth.
		if (f.handle == nullptr && below.handle != nullptr && f.next < f.items.size()) {
			Status error;
			up = below.handle->open_parent(stack_path(stack_.size() - 2), error);
			if (up != nullptr && !(up->id() == f.id))
				up.reset(); // reopen() takes the long way, and checks
		}
	}
	{
		std::unique_lock<std::mutex> hold(lock_);
		discard(*stack_.back(), hold);
		if (up != nullptr)
			set_handle(*stack_[stack_.size() - 2], std::move(up));
	}
	stack_.pop_back();
	here_.resize(stack_.empty() ? 0 : stack_.back()->path_size);
}

void Walk::discard(Node &n, std::unique_lock<std::mutex> &hold)
{
	// Once the walk came to every folder in it, as it does unless the
	// folder could not be gone back into, no reader holds any of them.
	dequeue(n);
	for (std::size_t k = n.next; k < n.items.size(); ++k) {
		Item &item = n.items[k];
		if (item.child == nullptr)
			continue;
		Node &c = *item.child;
		waited_for_ = &c;
		node_read_.wait(hold, [&c] { return c.state == Node::State::read; });
		waited_for_ = nullptr;
		discard(c, hold);
		if (c.ahead) {
			--ahead_;
			held_ -= c.items.size();
		}
		item.child.reset();
	}
}

void Walk::set_handle(Node &n, std::shared_ptr<const OpenFolder> handle)
{
	// A reader copies the handle of the folder it opens a name in: a
	// folder out of the window is read no further ahead.
	dequeue(n);
	n.handle = std::move(handle);
	enqueue(n);
}

Status Walk::reopen(std::size_t i)
{
	if (stack_[i]->handle != nullptr)
		return {};
	std::size_t k = i;
	while (k > 0 && stack_[k - 1]->handle == nullptr)
		--k;
	for (; k <= i; ++k) {
		Node &f = *stack_[k];
		Status error;
		std::shared_ptr<const OpenFolder> handle =
			k == 0 ? OpenFolder::open_root(f.name, error, scope_.follows_links())
			       : stack_[k - 1]->handle->open_child(f.name.c_str(), stack_path(k), error);
		if (handle == nullptr)
			return error;
		if (!(handle->id() == f.id))
			return Status::invalid("folder changed while being walked");
		std::lock_guard<std::mutex> hold(lock_);
		set_handle(f, std::move(handle));
		if (k >= window_)
			set_handle(*stack_[k - window_], nullptr);
	}
	return {};
}

void Walk::enqueue(Node &n)
{
	if (jobs_ <= 1 || n.queued || n.handle == nullptr || n.cursor == n.items.size())
		return;
	try {
		Key key = key_of(n);
		key.push_back(n.cursor);
		n.slot = queue_.emplace(std::move(key), &n).first;
		n.queued = true;
	} catch (const std::bad_alloc &) {
		// Out of the queue, its folders are read when the walk comes to
		// them.
	}
}

void Walk::dequeue(Node &n)
{
	if (!n.queued)
		return;
	queue_.erase(n.slot);
	n.queued = false;
}

unsigned Walk::reads_wanted() const
{
	if (jobs_ <= 1)
		return 0;
	return std::min(jobs_, slow_ ? max_readers : 2u);
}

bool Walk::may_start_ahead() const
{
	return !closing_ && !queue_.empty() && ahead_ < max_ahead_ && held_ < ahead_names;
}

bool Walk::may_start() const
{
	return may_start_ahead() && busy_ < reads_wanted();
}

void Walk::wake_reader()
{
	if (!may_start())
		return;
	if (idle_ > 0)
		work_ready_.notify_one();
	else
		spawn_reader();
}

void Walk::spawn_reader()
{
	if (spawn_failed_ || idle_ > 0 || readers_.size() >= reads_wanted())
		return;
	try {
		readers_.emplace_back(&Walk::read_ahead, this);
	} catch (const std::system_error &) {
		// Fewer readers, or none: the walk reads what they do not.
		spawn_failed_ = true;
	} catch (const std::bad_alloc &) {
		spawn_failed_ = true;
	}
}

void Walk::learn(std::chrono::steady_clock::duration took)
{
	// Most of the last 16 reads, not their mean, so that a few reads held
	// up by chance (a busy machine, a thread put off the processor) do not
	// start every reader while a slow storage does within a few reads.
	recent_ = static_cast<std::uint16_t>(static_cast<unsigned>(recent_) << 1u | (took >= slow_read ? 1u : 0u));
	slow_ = std::popcount(recent_) >= 8;
}

void Walk::read_ahead()
{
	std::unique_lock<std::mutex> hold(lock_);
	while (!closing_) {
		if (!may_start()) {
			++idle_;
			work_ready_.wait(hold);
			--idle_;
		} else if (!read_one(hold)) {
			return;
		}
	}
}

bool Walk::read_one(std::unique_lock<std::mutex> &hold)
{
	// The folder first in walk order of those whose place is known.
	Node &f = *queue_.begin()->second;
	Node *made = nullptr;
	try {
		made = start_child(f, f.cursor);
	} catch (const std::bad_alloc &) {
		// No memory for more: the walk reads the rest itself.
		spawn_failed_ = true;
		return false;
	}
	Node &c = *made;
	c.ahead = true;
	++ahead_;
	++busy_;
	wake_reader();
	std::shared_ptr<const OpenFolder> above = f.handle;
	hold.unlock();
	const auto start = std::chrono::steady_clock::now();
	try {
		load(c, std::move(above), OpenFolder::opens_by_path() ? path_of(c) : std::string());
	} catch (...) {
		c.failure = std::current_exception();
	}
	hold.lock();
	--busy_;
	learn(std::chrono::steady_clock::now() - start);
	c.state = Node::State::read;
	held_ += c.items.size();
	if (!c.failure)
		enqueue(c);
	if (waited_for_ == &c)
		node_read_.notify_one();
	return true;
}
