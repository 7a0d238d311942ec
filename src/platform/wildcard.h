// Wildcards in names: the `*` and `?` that cmd.exe leaves to the program in
// the last component of a path, matched as Windows matches names, and the
// globs of the scanner's --exclude, which add `[...]` and may match exact
// bytes. Pure functions, tested on every system.
#ifndef ENCCHECK_PLATFORM_WILDCARD_H
#define ENCCHECK_PLATFORM_WILDCARD_H

#include <cstddef>
#include <string_view>

// Returns where the last component of `path` starts: after its last '/' or
// '\\', or after a drive's "C:".
// Example: last_component_at("docs\\*.xlsx") gives 5.
inline std::size_t last_component_at(std::string_view path)
{
	const std::size_t sep = path.find_last_of("/\\");
	if (sep != std::string_view::npos)
		return sep + 1;
	return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// Returns whether the last component of `path` holds a '*' or a '?'.
// Example: has_wildcard("a\\*.xlsx") gives true; "\\\\?\\C:\\a.xlsx" false.
inline bool has_wildcard(std::string_view path)
{
	return path.substr(last_component_at(path)).find_first_of("*?") != std::string_view::npos;
}

// How a pattern is read: Windows' wildcards by default.
struct WildcardRules {
	bool any_case = true; // ASCII letters match in either case
	bool classes = false; // "[...]" stands for one character of a set
};

namespace wildcard_detail {

// The length of the UTF-8 character at s[at], at least 1.
inline std::size_t char_size(std::string_view s, std::size_t at)
{
	std::size_t n = 1;
	while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80)
		++n;
	return n;
}

// The code point of the character of `n` bytes at s[at]; a lone byte is
// its own value, so that names that are not UTF-8 still compare.
inline char32_t code_point(std::string_view s, std::size_t at, std::size_t n)
{
	const auto lead = static_cast<unsigned char>(s[at]);
	if (n == 1 || n > 4)
		return lead;
	char32_t u = lead & (0x7Fu >> n);
	for (std::size_t k = 1; k < n; ++k)
		u = u << 6 | (static_cast<unsigned char>(s[at + k]) & 0x3Fu);
	return u;
}

inline char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline char32_t upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Where the class that opens at pattern[p] ('[') ends, past its ']'; npos
// when it never closes, and the '[' is then an ordinary character. A ']'
// first in the class (after a '!' or '^') is one of its members.
inline std::size_t class_end(std::string_view pattern, std::size_t p)
{
	std::size_t q = p + 1;
	if (q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^'))
		++q;
	if (q < pattern.size() && pattern[q] == ']')
		++q;
	while (q < pattern.size() && pattern[q] != ']')
		++q;
	return q < pattern.size() ? q + 1 : std::string_view::npos;
}

// Whether the character `c` is in the class pattern[p, end): members and
// ranges "a-z" of characters, all of it negated by a leading '!' or '^'.
inline bool in_class(std::string_view pattern, std::size_t p, std::size_t end, char32_t c,
		     bool any_case)
{
	std::size_t q = p + 1;
	const bool negated = pattern[q] == '!' || pattern[q] == '^';
	if (negated)
		++q;
	const std::size_t close = end - 1;
	bool found = false;
	while (q < close && !found) {
		std::size_t k = char_size(pattern, q);
		const char32_t low = code_point(pattern, q, k);
		char32_t high = low;
		q += k;
		if (q + 1 < close && pattern[q] == '-') {
			k = char_size(pattern, q + 1);
			high = code_point(pattern, q + 1, k);
			q += 1 + k;
		}
		const auto within = [&](char32_t x) { return x >= low && x <= high; };
		found = within(c) || (any_case && (within(lower(c)) || within(upper(c))));
	}
	return found != negated;
}

} // namespace wildcard_detail

// Returns whether `name` matches `pattern`, where '*' stands for any run of
// characters, '?' for one (a whole UTF-8 character) and, with
// `rules.classes`, "[abc]", "[a-z]" or "[!abc]" for one of a set or not;
// ASCII letters in either case with `rules.any_case` (as names on Windows
// do), else exact bytes. Takes time proportional to the two lengths
// multiplied at worst.
// Example: wildcard_match("*.XLS?", "budget.xlsx") gives true;
// wildcard_match("[!~]*.doc", "~a.doc", {false, true}) gives false.
inline bool wildcard_match(std::string_view pattern, std::string_view name, WildcardRules rules = {})
{
	using namespace wildcard_detail;
	const auto same = [&](char a, char b) {
		return a == b || (rules.any_case && lower(static_cast<unsigned char>(a)) ==
							lower(static_cast<unsigned char>(b)));
	};
	std::size_t p = 0, n = 0;
	std::size_t star = std::string_view::npos, resume = 0;
	while (n < name.size()) {
		if (p < pattern.size() && pattern[p] == '*') {
			star = p++;
			resume = n;
			continue;
		}
		if (p < pattern.size()) {
			if (pattern[p] == '?') {
				++p;
				n += char_size(name, n);
				continue;
			}
			const std::size_t end = rules.classes && pattern[p] == '['
							? class_end(pattern, p)
							: std::string_view::npos;
			if (end != std::string_view::npos) {
				const std::size_t k = char_size(name, n);
				if (in_class(pattern, p, end, code_point(name, n, k), rules.any_case)) {
					p = end;
					n += k;
					continue;
				}
			} else if (same(pattern[p], name[n])) {
				++p;
				++n;
				continue;
			}
		}
		if (star == std::string_view::npos)
			return false;
		// The last '*' takes one character more, and the rest is tried again.
		p = star + 1;
		resume += char_size(name, resume);
		n = resume;
	}
	while (p < pattern.size() && pattern[p] == '*')
		++p;
	return p == pattern.size();
}

#endif
