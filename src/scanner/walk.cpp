// The names under the paths given on the command line, one folder read at a
// time through the platform's folder listing, each opened relative to the
// folder it is in.
#include "scanner/walk.h"

#include "platform/path.h"
#include "platform/process.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// The scope of a walk with no option but -a, or without it.
Scope scope_of(bool all_files)
{
	ScopeOptions o;
	o.all_files = all_files;
	return Scope(o);
}

} // namespace

Walk::Walk(std::vector<std::string> roots, bool all_files)
	: Walk(std::move(roots), scope_of(all_files))
{
}

Walk::Walk(std::vector<std::string> roots, Scope scope)
	: roots_(std::move(roots)), scope_(std::move(scope))
{
	// The standard streams, one file being checked and the copy a listing
	// takes of its folder stay within the limit however low it is.
	const unsigned long long files = open_file_limit();
	const unsigned long long fit = files > 8 ? (files - 8) / 4 : 1;
	window_ = static_cast<std::size_t>(std::clamp<unsigned long long>(fit, 1, open_window));
}

const std::string &Walk::current_folder() const
{
	return stack_.empty() ? no_folder_ : stack_.back().path;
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
		Folder &f = stack_.back();
		if (f.next == f.items.size()) {
			stack_.pop_back();
			continue;
		}
		const Item item = f.items[f.next++];
		std::string path;
		path.reserve(f.path.size() + 1 + item.size);
		path += f.path;
		if (f.add_separator)
			path += path_separator;
		path.append(f.names, item.offset, item.size);
		const std::size_t leaf_at = path.size() - item.size;
		if (std::string error = reopen(stack_.size() - 1); !error.empty()) {
			// The folder cannot be gone back into: the rest of its names
			// are lost, and it is reported once.
			e.path = f.path;
			e.error = std::move(error);
			e.folder.reset();
			e.is_folder = true;
			stack_.pop_back();
			return true;
		}
		if (item.folder) {
			std::string error;
			std::shared_ptr<const OpenFolder> child =
			    f.handle->open_child(path.c_str() + leaf_at, path, error);
			if (child == nullptr) {
				e.path = std::move(path);
				e.error = std::move(error);
				e.folder.reset();
				e.is_folder = true;
				return true;
			}
			// Scope: a folder on another volume than its root (-x) is
			// skipped without a word, as find -xdev does.
			if (!scope_.enters(child->id(), stack_.front().id))
				continue;
			std::string leaf = path.substr(leaf_at);
			// `f` is not used past here: entering may move the stack.
			if (!enter(std::move(path), std::move(leaf), std::move(child), e))
				return true;
			continue;
		}
		e.path = std::move(path);
		e.error.clear();
		e.folder = f.handle;
		e.leaf_at = leaf_at;
		e.is_folder = false;
		e.stamp = item.stamp;
		return true;
	}
}

bool Walk::take_root(NameEntry &e)
{
	std::string &root = roots_[next_root_++];
	std::string error;
	e.folder.reset();
	switch (path_kind(root, error)) {
	case PathKind::file:
		e.path = std::move(root);
		e.error.clear();
		e.is_folder = false;
		return true;
	case PathKind::folder: {
		std::shared_ptr<const OpenFolder> handle =
		    OpenFolder::open_root(root, error, scope_.follows_links());
		if (handle == nullptr) {
			e.path = std::move(root);
			e.error = std::move(error);
			e.is_folder = true;
			return true;
		}
		return !enter(std::move(root), {}, std::move(handle), e);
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
	e.error = std::move(error);
	e.is_folder = false;
	return true;
}

bool Walk::enter(std::string path, std::string leaf, std::shared_ptr<const OpenFolder> handle, NameEntry &e)
{
	Folder f;
	f.path = std::move(path);
	f.leaf = std::move(leaf);
	f.handle = std::move(handle);
	f.add_separator = needs_separator(f.path);
	if (!f.leaf.empty()) {
		// A child of the folder whose names are being taken.
		const Folder &up = stack_.back();
		f.below = path_below(up.below, f.leaf);
		f.depth = up.depth + 1;
	}
	std::string error = read(f);
	if (!error.empty()) {
		e.path = std::move(f.path);
		e.error = std::move(error);
		e.folder.reset();
		e.is_folder = true;
		return false;
	}
	if (!f.items.empty()) {
		stack_.push_back(std::move(f));
		if (stack_.size() > window_)
			stack_[stack_.size() - 1 - window_].handle.reset();
	}
	return true;
}

std::string Walk::reopen(std::size_t i)
{
	if (stack_[i].handle != nullptr)
		return {};
	std::size_t k = i;
	while (k > 0 && stack_[k - 1].handle == nullptr)
		--k;
	for (; k <= i; ++k) {
		Folder &f = stack_[k];
		std::string error;
		f.handle = k == 0 ? OpenFolder::open_root(f.path, error, scope_.follows_links())
				  : stack_[k - 1].handle->open_child(f.leaf.c_str(), f.path, error);
		if (f.handle == nullptr)
			return error;
		if (!(f.handle->id() == f.id)) {
			f.handle.reset();
			return "folder changed while being walked";
		}
		if (k >= window_)
			stack_[k - window_].handle.reset();
	}
	return {};
}

bool Walk::is_ancestor(const Folder &f) const
{
	if (!f.id.known())
		return false;
	for (const Folder &up : stack_)
		if (up.id == f.id)
			return true;
	return false;
}

std::string Walk::read(Folder &f) const
{
	FolderListing listing;
	std::string error = listing.open(*f.handle);
	if (!error.empty())
		return error;
	f.id = f.handle->id();
	if (is_ancestor(f))
		return "folder loop";
	for (FolderEntry entry; listing.next(entry);) {
		const bool folder = entry.kind == EntryKind::folder;
		// Scope: exclusions, depth, extensions (-E, -d, -e, -a).
		if (entry.kind != EntryKind::other &&
		    scope_.keeps(f.below, entry.name, folder, f.depth + 1)) {
			f.items.push_back({f.names.size(), entry.name.size(), folder, entry.stamp});
			f.names += entry.name;
		}
	}
	if (!listing.error().empty()) {
		f.items.clear();
		f.names.clear();
		return listing.error();
	}
	const std::string &names = f.names;
	std::sort(f.items.begin(), f.items.end(), [&names](const Item &a, const Item &b) {
		// char_traits<char> compares as unsigned char, like memcmp.
		return std::string_view(names).substr(a.offset, a.size) <
		       std::string_view(names).substr(b.offset, b.size);
	});
	return {};
}
