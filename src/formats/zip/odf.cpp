// The OpenDocument package: its mimetype and manifest entries checked against
// their local headers, the manifest streamed through the ZIP reader within
// caps, and a scan of the manifest's markup in bounded memory that follows
// namespace declarations in scope: a state per byte where markup changes,
// searches over the runs of text, names, spaces and values between.
#include "formats/zip/odf.h"

#include "formats/core/failure_text.h"
#include "formats/core/kinds.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The most of a manifest, inflated, that one package may make the check scan.
constexpr std::size_t max_manifest = 4u << 20;
// Deflate grows no data by more than a few bytes in 32 KiB, so this much of
// a stream gives more than max_manifest unless the stream ends first.
constexpr std::size_t max_manifest_input = 8u << 20;

// The bounds of the scan's memory.
constexpr std::size_t max_name = 256;
constexpr std::size_t max_depth = 256;
constexpr std::size_t max_bindings = 256;

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Which bytes may stand in a name: the scan takes any byte that does not end
// one or start other markup, UTF-8 among them.
constexpr std::array<bool, 256> name_chars = [] {
	std::array<bool, 256> t{};
	for (std::size_t c = 0; c < t.size(); ++c)
		t[c] = !is_space(static_cast<char>(c)) && c != '<' && c != '>' && c != '/' && c != '=' &&
		       c != '"' && c != '\'';
	return t;
}();

bool is_name_char(char c) { return name_chars[static_cast<unsigned char>(c)]; }

// Whether every byte of `s` satisfies `keep`, checked with no early exit.
template <typename Keep>
bool all_of(std::string_view s, Keep keep)
{
	bool all = true;
	for (const char c : s)
		all &= keep(c);
	return all;
}

// The number of bytes that open `s` and satisfy `keep`.
template <typename Keep>
std::size_t span_of(std::string_view s, Keep keep)
{
	std::size_t n = 0;
	while (n < s.size() && keep(s[n]))
		++n;
	return n;
}

} // namespace

void ManifestScanner::damage(const char *why)
{
	result_ = Result::damaged;
	reason_ = std::string("OpenDocument manifest does not parse: ") + why;
}

// Adds `c` to the name `s`; one past max_name is damage.
bool ManifestScanner::append(std::string &s, char c)
{
	if (s.size() == max_name) {
		damage("a name is over 256 bytes");
		return false;
	}
	s += c;
	return true;
}

// A prefix that no declaration in scope binds is read as the manifest's
// own, as its conventional "manifest:" is by office programs that leave it
// undeclared: encryption data under it name ciphertext all the same. No
// prefix stays in no namespace unless a default one is declared.
bool ManifestScanner::is_manifest(std::string_view prefix) const
{
	for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
		if (it->prefix == prefix)
			return it->manifest;
	return !prefix.empty();
}

// The start tag of the element `qname` ended, its bindings already made.
void ManifestScanner::start_done(std::string_view qname, bool self_closing)
{
	if (open_.size() == max_depth) {
		damage("elements nest over 256 deep");
		return;
	}
	seen_element_ = true;
	open_.push_back(open_names_.size());
	open_names_ += qname;
	// The element's own declarations are in scope for its name.
	const std::size_t colon = qname.find(':');
	const std::string_view prefix = colon == std::string::npos ? std::string_view() : qname.substr(0, colon);
	const std::string_view local = colon == std::string::npos ? qname : qname.substr(colon + 1);
	if (local == "encryption-data" && is_manifest(prefix)) {
		result_ = Result::encrypted;
		return;
	}
	if (self_closing)
		close_element();
	state_ = State::text;
}

void ManifestScanner::close_element()
{
	while (!bindings_.empty() && bindings_.back().depth == open_.size())
		bindings_.pop_back();
	open_names_.resize(open_.back());
	open_.pop_back();
}

// The end tag of `qname` ended.
void ManifestScanner::end_done(std::string_view qname)
{
	if (open_.empty())
		return damage("an end tag has no element");
	if (std::string_view(open_names_).substr(open_.back()) != qname)
		return damage("an end tag does not match its element");
	close_element();
	state_ = State::text;
}

// One byte, to the handler of the state it comes in.
void ManifestScanner::step(char c)
{
	switch (state_) {
	case State::text: return on_text(c);
	case State::open: return on_open(c);
	case State::bang: return on_bang(c);
	case State::comment: return on_comment(c);
	case State::cdata: return on_cdata(c);
	case State::pi: return on_pi(c);
	case State::decl: return on_decl(c);
	case State::start_name: return on_start_name(c);
	case State::in_tag: return on_in_tag(c);
	case State::attr_name: return on_attr_name(c);
	case State::after_attr_name: return on_after_attr_name(c);
	case State::before_value: return on_before_value(c);
	case State::value: return on_value(c);
	case State::slash: return on_slash(c);
	case State::end_name: return on_end_name(c);
	case State::after_end_name: return on_after_end_name(c);
	}
}

void ManifestScanner::on_text(char c)
{
	if (c == '<')
		state_ = State::open;
}

// After '<': the kind of markup, or the first byte of an element's name.
void ManifestScanner::on_open(char c)
{
	name_.clear();
	if (c == '!') {
		state_ = State::bang;
	} else if (c == '?') {
		state_ = State::pi;
		run_ = 0;
	} else if (c == '/') {
		state_ = State::end_name;
	} else if (is_name_char(c)) {
		name_ += c;
		state_ = State::start_name;
	} else {
		damage("a tag has no name");
	}
}

void ManifestScanner::on_bang(char c)
{
	// name_ holds what follows "<!" until it tells the markup.
	name_ += c;
	run_ = 0;
	constexpr std::string_view comment = "--", cdata = "[CDATA[";
	if (name_ == comment)
		state_ = State::comment;
	else if (name_ == cdata)
		state_ = State::cdata;
	else if (!comment.starts_with(name_) && !cdata.starts_with(name_))
		state_ = c == '>' ? State::text : State::decl;
}

void ManifestScanner::on_comment(char c)
{
	if (c == '>' && run_ >= 2)
		state_ = State::text;
	run_ = c == '-' ? run_ + 1 : 0;
}

void ManifestScanner::on_cdata(char c)
{
	if (c == '>' && run_ >= 2)
		state_ = State::text;
	run_ = c == ']' ? run_ + 1 : 0;
}

void ManifestScanner::on_pi(char c)
{
	if (c == '>' && run_ > 0)
		state_ = State::text;
	run_ = c == '?' ? 1 : 0;
}

void ManifestScanner::on_decl(char c)
{
	if (c == '>')
		state_ = State::text;
}

// A start tag's space, '>' or '/', the same after its name as after an
// attribute; false for any other byte.
bool ManifestScanner::tag_punctuation(char c)
{
	if (is_space(c))
		state_ = State::in_tag;
	else if (c == '>')
		start_done(name_, false);
	else if (c == '/')
		state_ = State::slash;
	else
		return false;
	return true;
}

void ManifestScanner::on_start_name(char c)
{
	if (is_name_char(c))
		append(name_, c);
	else if (!tag_punctuation(c))
		damage("a tag holds a stray character");
}

void ManifestScanner::on_in_tag(char c)
{
	if (is_name_char(c)) {
		attr_.assign(1, c);
		state_ = State::attr_name;
	} else if (!tag_punctuation(c)) {
		damage("a tag holds a stray character");
	}
}

void ManifestScanner::on_attr_name(char c)
{
	if (is_name_char(c))
		append(attr_, c);
	else if (is_space(c))
		state_ = State::after_attr_name;
	else if (c == '=')
		state_ = State::before_value;
	else
		damage("an attribute has no value");
}

void ManifestScanner::on_after_attr_name(char c)
{
	if (c == '=')
		state_ = State::before_value;
	else if (!is_space(c))
		damage("an attribute has no value");
}

void ManifestScanner::on_before_value(char c)
{
	if (c == '"' || c == '\'') {
		quote_ = c;
		value_.clear();
		binds_ = attr_ == "xmlns" || attr_.starts_with("xmlns:");
		state_ = State::value;
	} else if (!is_space(c)) {
		damage("an attribute value is not quoted");
	}
}

// Inside a quoted value; at its closing quote, an xmlns attribute binds its
// prefix for the element and those within it.
void ManifestScanner::on_value(char c)
{
	if (c == '<')
		return damage("an attribute value holds '<'");
	if (c != quote_) {
		// One byte past the namespace tells it is another.
		if (binds_ && value_.size() <= manifest_namespace.size())
			value_ += c;
		return;
	}
	if (binds_) {
		if (bindings_.size() == max_bindings)
			return damage("over 256 namespace bindings are in scope");
		bindings_.push_back({attr_ == "xmlns" ? std::string() : attr_.substr(6),
				     value_ == manifest_namespace, open_.size() + 1});
	}
	state_ = State::in_tag;
}

void ManifestScanner::on_slash(char c)
{
	if (c == '>')
		start_done(name_, true);
	else
		damage("a tag holds a stray '/'");
}

void ManifestScanner::on_end_name(char c)
{
	if (is_name_char(c))
		append(name_, c);
	else if (is_space(c) && !name_.empty())
		state_ = State::after_end_name;
	else if (c == '>' && !name_.empty())
		end_done(name_);
	else
		damage("an end tag is malformed");
}

void ManifestScanner::on_after_end_name(char c)
{
	if (c == '>')
		end_done(name_);
	else if (!is_space(c))
		damage("an end tag is malformed");
}

// The number of bytes equal to `c` that end `s`.
static std::size_t trailing(std::string_view s, char c)
{
	std::size_t n = 0;
	while (n < s.size() && s[s.size() - 1 - n] == c)
		++n;
	return n;
}

// The name chars that open `rest`, added to `into` as far as max_name:
// the byte past it goes to the state's handler, which calls it damage.
std::size_t ManifestScanner::skip_name(std::string_view rest, std::string &into)
{
	const std::size_t n = std::min(span_of(rest, is_name_char), max_name - into.size());
	into.append(rest.substr(0, n));
	return n;
}

// The bytes of a value before its closing quote or a '<', which its handler
// then takes; of an xmlns attribute's, as many as tell the namespace.
std::size_t ManifestScanner::skip_value(std::string_view rest)
{
	const void *quote = std::memchr(rest.data(), quote_, rest.size());
	std::size_t to = quote == nullptr ? rest.size()
					  : static_cast<std::size_t>(static_cast<const char *>(quote) - rest.data());
	if (const void *lt = std::memchr(rest.data(), '<', to); lt != nullptr)
		to = static_cast<std::size_t>(static_cast<const char *>(lt) - rest.data());
	if (binds_) {
		const std::size_t room = manifest_namespace.size() + 1 - std::min(value_.size(), manifest_namespace.size() + 1);
		value_.append(rest.substr(0, std::min(to, room)));
	}
	return to;
}

std::size_t ManifestScanner::skip(std::string_view rest)
{
	// Where the state can change: the bytes before it are passed at once,
	// what they mean for the run of closing characters taken from their end.
	char closer = 0;
	std::size_t to;
	switch (state_) {
	case State::text:
		to = rest.find('<');
		break;
	case State::comment:
		closer = '-';
		to = rest.find('>');
		break;
	case State::cdata:
		closer = ']';
		to = rest.find('>');
		break;
	case State::pi:
		closer = '?';
		to = rest.find('>');
		break;
	case State::decl:
		to = rest.find('>');
		break;
	case State::open:
		return tag_at_once(rest);
	case State::value:
		return skip_value(rest);
	case State::start_name:
	case State::end_name:
		return skip_name(rest, name_);
	case State::attr_name:
		return skip_name(rest, attr_);
	case State::in_tag:
	case State::after_attr_name:
	case State::before_value:
	case State::after_end_name:
		return span_of(rest, is_space);
	default:
		return 0;
	}
	if (to == std::string_view::npos)
		to = rest.size();
	if (closer != 0 && to > 0) {
		const std::size_t n = trailing(rest.substr(0, to), closer);
		run_ = n == to ? run_ + static_cast<int>(std::min<std::size_t>(n, 2)) : static_cast<int>(std::min<std::size_t>(n, 2));
	}
	return to;
}

// The tag that `rest` opens, after its '<', taken whole when it lies within
// `rest` and is well formed: straight code, where the states would take a
// branch per byte that the processor cannot foresee. Returns the bytes it
// took, the tag's effect made, or 0 with nothing changed, the tag left to
// the states byte by byte (cut across a chunk, damaged, or of another kind
// of markup), so that both ways come to the same end.
std::size_t ManifestScanner::tag_at_once(std::string_view rest)
{
	if (rest.empty() || rest[0] == '!' || rest[0] == '?')
		return 0;
	if (rest[0] != '/')
		return start_tag_at_once(rest);
	const std::size_t n = span_of(rest.substr(1), is_name_char);
	if (n == 0 || n > max_name)
		return 0;
	const std::size_t at = 1 + n + span_of(rest.substr(1 + n), is_space);
	if (at == rest.size() || rest[at] != '>')
		return 0;
	end_done(rest.substr(1, n));
	return at + 1;
}

// A start tag as tag_at_once takes it.
std::size_t ManifestScanner::start_tag_at_once(std::string_view rest)
{
	const std::size_t n = span_of(rest, is_name_char);
	if (n == 0 || n > max_name)
		return 0;
	const std::size_t bound = bindings_.size();
	// The first '<' past the tag's own: no value that closes before it
	// holds one, and one that does not is for the states to judge.
	const std::size_t lt = std::min(rest.find('<'), rest.size());
	for (std::size_t at = n;;) {
		const std::size_t spaces = span_of(rest.substr(at), is_space);
		at += spaces;
		std::size_t end = 0;
		if (at < rest.size()) {
			const char c = rest[at];
			if (c == '>' || (c == '/' && at + 1 < rest.size() && rest[at + 1] == '>')) {
				start_done(rest.substr(0, n), c == '/');
				return at + (c == '/' ? 2 : 1);
			}
			// A name char starts an attribute after a space or a value;
			// any other byte is for the states to judge.
			if ((spaces > 0 || at > n) && is_name_char(c))
				end = attribute_at_once(rest, at, lt);
		}
		if (end == 0) {
			bindings_.resize(bound);
			return 0;
		}
		at = end;
	}
}

// The attribute that starts at `at` of a start tag in `rest`, whose first
// '<' is at `lt`, its binding made when it is an xmlns attribute. Returns
// where it ends, or 0 when it is for the states to take.
std::size_t ManifestScanner::attribute_at_once(std::string_view rest, std::size_t at, std::size_t lt)
{
	// Most often the name runs right up to its '=': a search for that and
	// a check of the bytes before it, where a walk to the name's end would
	// branch on each one.
	std::size_t n = 0;
	const std::size_t eq = std::min(rest.substr(0, lt).find('=', at), rest.size());
	if (eq < lt && all_of(rest.substr(at, eq - at), is_name_char))
		n = eq - at;
	else
		n = span_of(rest.substr(at), is_name_char);
	if (n > max_name)
		return 0;
	const std::string_view attr = rest.substr(at, n);
	at += n;
	at += span_of(rest.substr(at), is_space);
	if (at == rest.size() || rest[at] != '=')
		return 0;
	++at;
	at += span_of(rest.substr(at), is_space);
	if (at == rest.size() || (rest[at] != '"' && rest[at] != '\''))
		return 0;
	const std::size_t close = rest.find(rest[at], at + 1);
	if (close == std::string_view::npos || close > lt)
		return 0;
	const std::string_view value = rest.substr(at + 1, close - at - 1);
	if (attr == "xmlns" || attr.starts_with("xmlns:")) {
		if (bindings_.size() == max_bindings)
			return 0;
		bindings_.push_back({std::string(attr.substr(std::min<std::size_t>(attr.size(), 6))),
				     value == manifest_namespace, open_.size() + 1});
	}
	return close + 1;
}

bool ManifestScanner::feed(std::string_view bytes)
{
	if (result_ != Result::none)
		return false;
	for (std::size_t i = 0; i < bytes.size();) {
		const char c = bytes[i];
		// A byte-order mark of UTF-16: the scan reads UTF-8 alone.
		if (first_ != 0) {
			const bool mark = first_ == '\xFF' || first_ == '\xFE';
			if (mark && (c == '\xFF' || c == '\xFE') && c != first_) {
				result_ = Result::damaged;
				reason_ = "OpenDocument manifest is not in UTF-8";
				return false;
			}
			first_ = first_ == 1 ? c : 0;
		} else if (const std::size_t n = skip(bytes.substr(i)); n > 0) {
			i += n;
			if (result_ != Result::none)
				return false;
			continue;
		}
		step(c);
		++i;
		if (result_ != Result::none)
			return false;
	}
	return true;
}

ManifestScanner::Result ManifestScanner::finish()
{
	if (result_ != Result::none)
		return result_;
	switch (state_) {
	case State::text:
		break;
	case State::comment:
		damage("a comment is not closed");
		return result_;
	case State::cdata:
		damage("a CDATA section is not closed");
		return result_;
	case State::pi:
		damage("a processing instruction is not closed");
		return result_;
	default:
		damage("a tag is cut short");
		return result_;
	}
	if (!open_.empty())
		damage("an element is not closed");
	else if (!seen_element_)
		damage("no element");
	return result_;
}

ManifestScanner::Result scan_manifest(std::string_view xml, Status *damage)
{
	ManifestScanner scan;
	scan.feed(xml);
	const ManifestScanner::Result r = scan.finish();
	if (damage != nullptr)
		*damage = r == ManifestScanner::Result::damaged ? Status::damaged(scan.reason()) : Status();
	return r;
}

Classification odf_kind(ZipReader &zip, const ZipCentralEntry *mimetype,
			const ZipCentralEntry *manifest, std::optional<std::string> *kept)
{
	std::uint64_t data = 0;
	// A reader that trusts the local header and one that trusts the
	// directory would see two packages; the check calls that damage rather
	// than pick one.
	if (mimetype != nullptr && !zip.check_local_header(*mimetype, odf_mimetype_name, &data))
		return error_of(zip.failure());
	// A package without a manifest declares no encryption.
	if (manifest == nullptr)
		return {};
	if (manifest->method != 0 && manifest->method != 8)
		return error_of("OpenDocument manifest compressed by unsupported method " +
				std::to_string(manifest->method));
	if (!zip.check_local_header(*manifest, odf_manifest_name, &data))
		return error_of(zip.failure());

	ManifestStream stream(kept);
	bool whole = false;
	const bool read = zip.stream_data(
	    *manifest, data, max_manifest_input, [&](std::string_view chunk) { return stream.take(chunk); }, &whole);
	// Encryption data seen count whatever follows them.
	if (!stream.encrypted() && !read)
		return error_of(zip.failure());
	return stream.verdict(read, whole);
}

bool ManifestStream::take(std::string_view chunk)
{
	const bool over = chunk.size() > max_manifest - scanned_;
	if (over)
		chunk = chunk.substr(0, max_manifest - scanned_);
	scanned_ += chunk.size();
	if (kept_ != nullptr)
		text_.append(chunk);
	scanning_ = scanning_ && scan_.feed(chunk);
	const bool keeping = kept_ != nullptr && encrypted();
	return (scanning_ || keeping) && !over;
}

Classification ManifestStream::verdict(bool read, bool whole)
{
	if (encrypted()) {
		if (kept_ != nullptr && (read || whole || text_.size() >= max_manifest))
			*kept_ = std::move(text_);
		return encrypted_as(kind::odf);
	}
	if (scan_.result() == ManifestScanner::Result::damaged)
		return error_of(scan_.reason());
	// A manifest past the caps is checked as far as them: office programs
	// give every file entry but the first few its encryption data, so an
	// encrypted package shows it early; one that shows none by then is not
	// known to be regular.
	if (!whole)
		return error_of("OpenDocument manifest is over 4 MiB and names no encryption in its "
				"first 4 MiB");
	if (scan_.finish() == ManifestScanner::Result::damaged)
		return error_of(scan_.reason());
	return {};
}
