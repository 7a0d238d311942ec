// The OpenDocument package: a ZIP package with a "mimetype" entry naming an
// OpenDocument media type, and a manifest that declares which of its files
// are encrypted.
#ifndef ENCCHECK_ODF_H
#define ENCCHECK_ODF_H

#include "formats/core/verdict.h"
#include "formats/zip/reader.h"
#include "platform/status.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names of the entries that make a package OpenDocument.
inline constexpr std::string_view odf_mimetype_name = "mimetype";
inline constexpr std::string_view odf_manifest_name = "META-INF/manifest.xml";

// The namespace of the manifest's elements.
inline constexpr std::string_view manifest_namespace =
    "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// Returns the verdict on the OpenDocument package open in `zip`, whose
// central directory gives `mimetype` and `manifest` (nullptr for an entry it
// lacks), neither of them encrypted by the ZIP format's own scheme: kind
// "odf" when the manifest names encryption data; regular when there is no
// manifest or it names none; an error with its reason when a local header of
// either contradicts the directory, the package or the manifest is damaged,
// the manifest does not parse, or it is over 4 MiB and names no encryption in
// its first 4 MiB. Streams the manifest in chunks. When `kept` is not null
// and the package is encrypted, the first 4 MiB of the manifest's text go
// into it (nothing when they cannot be had whole), for the bank's check.
// Example: an .ods saved with a password gives encrypted, kind "odf".
Classification odf_kind(ZipReader &zip, const ZipCentralEntry *mimetype,
			const ZipCentralEntry *manifest, std::optional<std::string> *kept = nullptr);

// A scan of manifest text fed in pieces, in bounded memory: it looks for an
// element whose local name is "encryption-data" in the manifest namespace,
// under whatever prefix, or none when that namespace is the default one, or
// under a prefix that no declaration in scope binds (a manifest that uses
// "manifest:" without declaring it), and checks that the text parses as XML does: markup closed, names within 256
// bytes, attributes quoted, end tags matching their elements, and no more
// than 256 elements open or 256 namespace bindings in scope. Comments, CDATA
// sections, processing instructions and declarations are skipped.
// Example: feeding `<m:manifest xmlns:m="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">`
// and then `<m:encryption-data/>` gives encrypted.
class ManifestScanner {
public:
	enum class Result { none, encrypted, damaged };

	// Takes the next `bytes` of the text. Returns false once the result is
	// settled, encrypted or damaged, when the rest can change nothing.
	bool feed(std::string_view bytes);

	// Ends the text and returns the result: markup or elements left open,
	// or no element at all, make a text with no encryption data damaged.
	Result finish();

	Result result() const { return result_; }

	// When damaged: why, such as "OpenDocument manifest does not parse: a
	// comment is not closed".
	const std::string &reason() const { return reason_; }

private:
	enum class State {
		text, open, bang, comment, cdata, pi, decl, start_name, in_tag, attr_name,
		after_attr_name, before_value, value, slash, end_name, after_end_name
	};
	struct Binding {
		std::string prefix;
		bool manifest = false;
		std::size_t depth = 0;
	};

	// Takes one byte: step hands it to the handler of the state, which
	// moves to the next state or finds damage.
	void step(char c);
	void on_text(char c);
	void on_open(char c);
	void on_bang(char c);
	void on_comment(char c);
	void on_cdata(char c);
	void on_pi(char c);
	void on_decl(char c);
	void on_start_name(char c);
	void on_in_tag(char c);
	void on_attr_name(char c);
	void on_after_attr_name(char c);
	void on_before_value(char c);
	void on_value(char c);
	void on_slash(char c);
	void on_end_name(char c);
	void on_after_end_name(char c);
	bool tag_punctuation(char c);
	std::size_t skip(std::string_view rest);
	std::size_t skip_name(std::string_view rest, std::string &into);
	std::size_t skip_value(std::string_view rest);
	std::size_t tag_at_once(std::string_view rest);
	std::size_t start_tag_at_once(std::string_view rest);
	std::size_t attribute_at_once(std::string_view rest, std::size_t at, std::size_t lt);
	void damage(const char *why);
	bool append(std::string &s, char c);
	void start_done(std::string_view name, bool self_closing);
	void end_done(std::string_view name);
	void close_element();
	bool is_manifest(std::string_view prefix) const;

	Result result_ = Result::none;
	std::string reason_;
	State state_ = State::text;
	// 1 before the first byte, then that byte until the second, then 0.
	char first_ = 1;
	bool seen_element_ = false;
	// The element, attribute or end tag being read, and an xmlns
	// attribute's value as far as needed to tell the manifest namespace.
	std::string name_, attr_, value_;
	char quote_ = 0;
	// Whether the value being read is an xmlns attribute's, kept in value_.
	bool binds_ = false;
	// Closing characters seen in a row: "-" of "-->", "]" of "]]>", "?".
	int run_ = 0;
	// The names of the open elements, one after the other, and where each
	// begins: no allocation per element once they have grown.
	std::string open_names_;
	std::vector<std::size_t> open_;
	std::vector<Binding> bindings_;
};

// A manifest's text scanned as it streams, within odf_kind's caps (its
// first 4 MiB), and the verdict it gives: what odf_kind does between the
// manifest's local header and its verdict, for a reader that streams the
// data itself (the walk of local headers).
class ManifestStream {
public:
	// `kept`, when not null, takes the text for the bank's check as
	// odf_kind says.
	explicit ManifestStream(std::optional<std::string> *kept = nullptr) : kept_(kept) {}

	// Takes the next chunk of the inflated manifest. Returns false once
	// the rest can change nothing: the scan settled, or the cap is reached.
	bool take(std::string_view chunk);

	// Whether the scan found encryption data.
	bool encrypted() const { return scan_.result() == ManifestScanner::Result::encrypted; }

	// The verdict once the data stopped: `read` whether they were read
	// without a failure, `whole` whether they ended. A manifest that
	// stopped short of its end with no encryption data is an error.
	Classification verdict(bool read, bool whole);

private:
	ManifestScanner scan_;
	std::optional<std::string> *kept_;
	std::size_t scanned_ = 0;
	bool scanning_ = true;
	// The text the bank's check takes, kept as it streams: past the
	// encryption data the scan settles on, as far as the same bound.
	std::string text_;
};

// Returns what ManifestScanner says of the whole manifest `xml`; `*damage`,
// when given, is set to ok, or to the damage of a damaged one.
// Example: a manifest with an unclosed "<!--" before its encryption data
// gives damaged.
ManifestScanner::Result scan_manifest(std::string_view xml, Status *damage = nullptr);

#endif
