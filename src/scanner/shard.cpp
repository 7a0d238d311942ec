// The depth of a shared sweep, by a count of the folders level by level.
#include "scanner/shard.h"

#include "platform/folder.h"
#include "platform/path.h"

std::size_t choose_shard_depth(const std::vector<std::string> &roots, const Scope &scope, unsigned count)
{
	struct Folder {
		std::string path;
		std::string below;
	};
	std::vector<Folder> level;
	for (const std::string &root : roots) {
		Status error;
		if (path_kind(root, error) == PathKind::folder)
			level.push_back({root, {}});
	}
	const std::size_t want = std::size_t{16} * count;
	std::size_t listed = 0, deepest = 1;
	for (std::size_t depth = 1; depth <= shard_max_depth && !level.empty(); ++depth) {
		std::vector<Folder> next;
		for (const Folder &f : level) {
			if (++listed > shard_max_listed)
				return deepest;
			FolderListing l;
			if (!l.open(f.path).ok())
				continue;
			FolderEntry e;
			while (l.next(e))
				if (e.kind == EntryKind::folder && scope.keeps(f.below, e.name, true, depth)) {
					std::string path = f.path;
					if (!path.empty() && path_separators.find(path.back()) == std::string_view::npos)
						path += path_separator;
					path.append(e.name);
					next.push_back({std::move(path), path_below(f.below, e.name)});
				}
		}
		if (next.empty())
			return deepest;
		deepest = depth;
		if (next.size() >= want)
			return depth;
		level = std::move(next);
	}
	return deepest;
}
