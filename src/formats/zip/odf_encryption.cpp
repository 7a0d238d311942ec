// What an OpenDocument manifest says of its encrypted entries.
#include "formats/zip/odf_encryption.h"

#include <charconv>

namespace {

// One start or empty tag: its local name (the prefix dropped) and its
// attributes, values as written.
struct Tag {
	std::string_view name;
	bool closing = false;
	bool empty = false; // <name .../>
	std::vector<std::pair<std::string_view, std::string_view>> attributes;
};

std::string_view local(std::string_view name)
{
	const std::size_t colon = name.find(':');
	return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Parses the tag whose text between < and > is `text`; false when its
// attributes are not name="value" or name='value'.
bool parse_tag(std::string_view text, Tag &tag)
{
	tag = {};
	if (!text.empty() && text.back() == '/') {
		tag.empty = true;
		text.remove_suffix(1);
	}
	if (!text.empty() && text.front() == '/') {
		tag.closing = true;
		text.remove_prefix(1);
	}
	std::size_t i = 0;
	while (i < text.size() && !space(text[i]) && text[i] != '/')
		++i;
	tag.name = local(text.substr(0, i));
	for (;;) {
		while (i < text.size() && (space(text[i]) || text[i] == '/'))
			++i;
		if (i == text.size())
			return true;
		const std::size_t eq = text.find('=', i);
		if (eq == std::string_view::npos || eq + 1 >= text.size())
			return false;
		std::string_view name = text.substr(i, eq - i);
		while (!name.empty() && space(name.back()))
			name.remove_suffix(1);
		const char quote = text[eq + 1];
		const std::size_t end = text.find(quote, eq + 2);
		if ((quote != '"' && quote != '\'') || end == std::string_view::npos)
			return false;
		tag.attributes.emplace_back(local(name), text.substr(eq + 2, end - eq - 2));
		i = end + 1;
	}
}

std::string_view attribute(const Tag &tag, std::string_view name)
{
	for (const auto &[n, v] : tag.attributes)
		if (n == name)
			return v;
	return {};
}

// Returns `value` with the XML entities the manifest may hold undone
// (&amp; &lt; &gt; &quot; &apos;); others stay as written.
std::string unescape(std::string_view value)
{
	static constexpr std::pair<std::string_view, char> entities[] = {
	    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
	std::string out;
	for (std::size_t i = 0; i < value.size();) {
		bool done = false;
		for (const auto &[e, c] : entities)
			if (value.substr(i, e.size()) == e) {
				out += c;
				i += e.size();
				done = true;
				break;
			}
		if (!done)
			out += value[i++];
	}
	return out;
}

template <typename T> bool number(std::string_view value, T &out)
{
	if (value.empty())
		return true;
	const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
	return ec == std::errc() && end == value.data() + value.size();
}

bool bytes(std::string_view value, std::vector<unsigned char> &out)
{
	auto b = decode_base64(value);
	if (!b)
		return false;
	out = std::move(*b);
	return true;
}

// Takes into `e` the attributes of `tag`, one of the elements inside
// manifest:encryption-data; false for a value that does not parse.
bool take(const Tag &tag, OdfEncryptedEntry &e)
{
	if (tag.name == "encryption-data") {
		e.checksum_type = unescape(attribute(tag, "checksum-type"));
		return bytes(attribute(tag, "checksum"), e.checksum);
	}
	if (tag.name == "algorithm") {
		e.algorithm = unescape(attribute(tag, "algorithm-name"));
		return bytes(attribute(tag, "initialisation-vector"), e.iv);
	}
	if (tag.name == "start-key-generation") {
		if (const auto n = attribute(tag, "start-key-generation-name"); !n.empty())
			e.start_key = unescape(n);
		return number(attribute(tag, "key-size"), e.start_key_size);
	}
	if (tag.name == "key-derivation") {
		e.key_derivation = unescape(attribute(tag, "key-derivation-name"));
		return number(attribute(tag, "key-size"), e.key_size) &&
		       number(attribute(tag, "iteration-count"), e.iterations) &&
		       bytes(attribute(tag, "salt"), e.salt);
	}
	return true;
}

} // namespace

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text)
{
	std::vector<unsigned char> out;
	unsigned acc = 0;
	int bits = 0;
	bool padded = false;
	for (char c : text) {
		int v = -1;
		if (c >= 'A' && c <= 'Z')
			v = c - 'A';
		else if (c >= 'a' && c <= 'z')
			v = c - 'a' + 26;
		else if (c >= '0' && c <= '9')
			v = c - '0' + 52;
		else if (c == '+')
			v = 62;
		else if (c == '/')
			v = 63;
		else if (c == '=') {
			padded = true;
			continue;
		} else if (space(c))
			continue;
		if (v < 0 || padded)
			return std::nullopt;
		acc = (acc << 6) | static_cast<unsigned>(v);
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out.push_back(static_cast<unsigned char>(acc >> bits));
			acc &= (1u << bits) - 1;
		}
	}
	// Six bits left over are no whole byte and no base64 either.
	if (bits >= 6)
		return std::nullopt;
	return out;
}

OdfEncryptionRead odf_encrypted_entries(std::string_view manifest)
{
	OdfEncryptionRead r;
	std::optional<OdfEncryptedEntry> entry;
	bool encrypted = false;
	std::size_t at = 0;
	Tag tag;
	while ((at = manifest.find('<', at)) != std::string_view::npos) {
		const std::size_t end = manifest.find('>', at);
		if (end == std::string_view::npos)
			return {{}, "damaged manifest: an element does not end"};
		const std::string_view text = manifest.substr(at + 1, end - at - 1);
		at = end + 1;
		if (text.empty() || text.front() == '?' || text.front() == '!')
			continue;
		if (!parse_tag(text, tag))
			return {{}, "damaged manifest: an attribute is not name=\"value\""};
		if (tag.name == "file-entry" && tag.closing) {
			if (entry && encrypted)
				r.entries.push_back(std::move(*entry));
			entry.reset();
			if (r.entries.size() == odf_max_encrypted_entries)
				break;
		} else if (tag.name == "file-entry" && tag.empty) {
			entry.reset();
		} else if (tag.name == "file-entry") {
			entry.emplace();
			encrypted = false;
			entry->path = unescape(attribute(tag, "full-path"));
			if (!number(attribute(tag, "size"), entry->size))
				return {{}, "damaged manifest: a size is not a number"};
		} else if (entry && !tag.closing) {
			encrypted = encrypted || tag.name == "encryption-data";
			if (!take(tag, *entry))
				return {{}, "damaged manifest: an encryption value is not base64 or a number"};
		}
	}
	return r;
}
