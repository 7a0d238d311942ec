// The scope of a walk: globs over names and paths below a root, the depth,
// the extensions and the volume, as the options -E, -d, -e, -a and -x ask.
#include "scanner/scope.h"

#include "crypto/crypto.h"

#include "platform/wildcard.h"
#include "scanner/document_name.h"
#include "text/ascii.h"
#include "text/utf16.h"

#include <algorithm>
#include <optional>

namespace {

// The components of the path `path`, split at '/'.
std::vector<std::string_view> components(std::string_view path)
{
	std::vector<std::string_view> out;
	for (;;) {
		const std::size_t slash = path.find('/');
		out.push_back(path.substr(0, slash));
		if (slash == std::string_view::npos)
			return out;
		path.remove_prefix(slash + 1);
	}
}

// Returns whether the path `path` matches the glob `pattern`, both split
// at '/': each component by wildcard_match, a component "**" standing for
// any number of them, none included. As wildcard_match does with '*', the
// last "**" takes one component more when the rest fails, so the time is
// the two counts multiplied at worst.
// Example: path_match("a/**/c", "a/b/b/c") gives true.
bool path_match(std::string_view pattern, std::string_view path, WildcardRules rules)
{
	const std::vector<std::string_view> globs = components(pattern);
	const std::vector<std::string_view> names = components(path);
	std::size_t p = 0, n = 0;
	std::size_t star = std::string_view::npos, resume = 0;
	while (n < names.size()) {
		if (p < globs.size() && globs[p] == "**") {
			star = p++;
			resume = n;
		} else if (p < globs.size() && wildcard_match(globs[p], names[n], rules)) {
			++p;
			++n;
		} else if (star != std::string_view::npos) {
			p = star + 1;
			n = ++resume;
		} else {
			return false;
		}
	}
	while (p < globs.size() && globs[p] == "**")
		++p;
	return p == globs.size();
}

} // namespace

Status exclude_error(std::string_view glob)
{
	if (glob.find_first_not_of(path_separators) == std::string_view::npos)
		return Status::invalid("expected a glob, such as .snapshot");
	return {};
}

Status exclude_lines(std::string_view text, std::vector<std::string> &globs)
{
	std::string decoded;
	if (text.starts_with("\xEF\xBB\xBF")) {
		text.remove_prefix(3);
	} else if (const std::optional<Utf16Order> order = utf16_bom(text)) {
		Utf16Decoder d(*order);
		d.feed(text.substr(2), decoded);
		d.finish(decoded);
		text = decoded;
	}
	std::size_t number = 0;
	while (!text.empty()) {
		++number;
		const std::size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
		if (line.ends_with('\r'))
			line.remove_suffix(1);
		if (line.empty())
			continue;
		// No name holds one: UTF-16 without its mark, likely.
		if (line.find('\0') != std::string_view::npos)
			return Status::invalid(std::to_string(number) + ": the line holds a zero byte");
		if (const Status wrong = exclude_error(line); !wrong.ok())
			return Status::invalid(std::to_string(number) + ": " + wrong.text());
		globs.emplace_back(line);
	}
	return {};
}

Status extension_error(std::string_view ext)
{
	if (ext.starts_with('.'))
		ext.remove_prefix(1);
	if (ext.empty())
		return Status::invalid("expected an extension, such as xlsx");
	if (ext.find_first_of(path_separators) != std::string_view::npos)
		return Status::invalid("an extension holds no '" + std::string(1, path_separators[0]) + "'");
	return {};
}

std::string path_below(std::string_view below, std::string_view name)
{
	std::string path;
	path.reserve(below.size() + 1 + name.size());
	path += below;
	if (!below.empty())
		path += '/';
	path += name;
	return path;
}

Scope::Scope(const ScopeOptions &options, bool any_case)
	: max_depth_(options.max_depth), one_file_system_(options.one_file_system),
	  all_files_(options.all_files), follow_links_(options.follow_links), any_case_(any_case),
	  shard_index_(options.shard_index), shard_count_(options.shard_count),
	  shard_depth_(options.shard_depth)
{
	for (const std::string &given : options.exclude) {
		Glob g;
		g.pattern = given;
		// Windows' '\\' separates as '/' does; elsewhere it is a name's byte.
		for (char &c : g.pattern)
			if (path_separators.find(c) != std::string_view::npos)
				c = '/';
		while (g.pattern.ends_with('/')) {
			g.pattern.pop_back();
			g.folders_only = true;
		}
		if (g.pattern.starts_with('/')) {
			g.pattern.erase(0, g.pattern.find_first_not_of('/'));
			g.path = true;
		}
		g.path = g.path || g.pattern.find('/') != std::string::npos;
		path_globs_ = path_globs_ || g.path;
		globs_.push_back(std::move(g));
	}
	for (std::string ext : options.extensions) {
		if (ext.starts_with('.'))
			ext.erase(0, 1);
		for (char &c : ext)
			c = ascii_lower(c);
		extensions_.push_back(std::move(ext));
	}
}

bool Scope::keeps(std::string_view below, std::string_view name, bool folder, std::size_t depth) const
{
	if (max_depth_ != 0 && (folder ? depth >= max_depth_ : depth > max_depth_))
		return false;
	if (!folder && !file_name_kept(name))
		return false;
	if (!globs_.empty() && excluded(below, name, folder))
		return false;
	if (shard_count_ > 1 && depth <= shard_depth_) {
		if (!folder)
			return shard_index_ == 1;
		if (depth == shard_depth_)
			return shard_of(path_below(below, name), shard_count_) == shard_index_;
	}
	return true;
}

unsigned shard_of(std::string_view below, unsigned count)
{
	if (count <= 1)
		return 1;
	const std::optional<crypto::Digest> d = crypto::hash(
	    crypto::Hash::sha256, {crypto::Bytes{reinterpret_cast<const unsigned char *>(below.data()), below.size()}});
	std::uint64_t v = 0;
	for (std::size_t k = 0; d && k < 8; ++k)
		v = v << 8 | d->bytes[k];
	return static_cast<unsigned>(v % count) + 1;
}

bool Scope::enters(const FolderId &folder, const FolderId &root) const
{
	return !one_file_system_ || !folder.known() || !root.known() || folder.volume == root.volume;
}

bool Scope::excluded(std::string_view below, std::string_view name, bool folder) const
{
	const WildcardRules rules{any_case_, true};
	const std::string path = path_globs_ ? path_below(below, name) : std::string();
	return std::any_of(globs_.begin(), globs_.end(), [&](const Glob &g) {
		if (g.folders_only && !folder)
			return false;
		return g.path ? path_match(g.pattern, path, rules) : wildcard_match(g.pattern, name, rules);
	});
}

bool Scope::file_name_kept(std::string_view name) const
{
	if (all_files_)
		return true;
	if (extensions_.empty())
		return is_document_name(name);
	return std::any_of(extensions_.begin(), extensions_.end(), [name](const std::string &ext) {
		if (name.size() <= ext.size() || name[name.size() - ext.size() - 1] != '.')
			return false;
		const std::string_view end = name.substr(name.size() - ext.size());
		return std::equal(end.begin(), end.end(), ext.begin(),
				  [](char a, char b) { return ascii_lower(a) == b; });
	});
}
