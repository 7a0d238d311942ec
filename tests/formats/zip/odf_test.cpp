// The manifest check: encryption data found under any prefix bound to the
// manifest namespace, and not in comments, foreign namespaces or out of
// scope; a manifest that does not parse is damaged, however it is fed.
#include "formats/zip/odf.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using Result = ManifestScanner::Result;
constexpr Result none = Result::none, encrypted = Result::encrypted, damaged = Result::damaged;

const std::string ns = "\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"";

struct Case {
	const char *what;
	std::string xml;
	Result result;
	// When damaged: the end of the reason.
	std::string why = "";
};

// `xml` with `text` put before its first encryption data.
std::string before_encryption(std::string xml, const std::string &text)
{
	return xml.insert(xml.find("<manifest:encryption-data"), text);
}

// Each manifest gives the verdict of its case.
TEST(ManifestScanner, Table)
{
	const Case cases[] = {
	    {"the usual prefix", manifest_xml("manifest", true), encrypted},
	    {"the usual prefix, no encryption", manifest_xml("manifest", false), none},
	    {"another prefix", manifest_xml("m", true), encrypted},
	    {"the default namespace", manifest_xml("", true), encrypted},
	    {"the default namespace, no encryption", manifest_xml("", false), none},
	    {"a whole package encrypted",
	     "<manifest:manifest xmlns:manifest=" + ns +
		 "><manifest:file-entry manifest:full-path=\"/\"/><manifest:file-entry "
		 "manifest:full-path=\"encrypted-package\"><manifest:encryption-data><manifest:"
		 "keyinfo/></manifest:encryption-data></manifest:file-entry></manifest:manifest>", encrypted},
	    {"single quotes and spaces around =",
	     "<q:manifest xmlns:q = '" + ns.substr(1, ns.size() - 2) +
		 "'><q:encryption-data\n/></q:manifest>", encrypted},
	    {"a prefix bound to another namespace",
	     "<manifest:manifest xmlns:manifest=" + ns +
		 " xmlns:x=\"urn:example\"><x:encryption-data/></manifest:manifest>", none},
	    {"a prefix bound on the element itself",
	     "<a xmlns=\"urn:example\"><x:encryption-data xmlns:x=" + ns + "/></a>", encrypted},
	    // A prefix that nothing binds where it stands is read as the
	    // manifest's own, its binding out of scope or made later alike.
	    {"a binding out of scope after its element ends",
	     "<r><a xmlns:x=" + ns + "></a><x:encryption-data/></r>", encrypted},
	    {"a binding made later", "<r><x:encryption-data/><a xmlns:x=" + ns + "/></r>", encrypted},
	    {"the usual prefix never declared, as some writers leave it",
	     "<manifest:manifest manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"content.xml\">"
	     "<manifest:encryption-data manifest:checksum=\"AAAA\"/></manifest:file-entry></manifest:manifest>",
	     encrypted},
	    {"the usual prefix never declared, no encryption",
	     "<manifest:manifest><manifest:file-entry manifest:full-path=\"/\"/></manifest:manifest>", none},
	    {"an undeclared prefix rebound to another namespace within",
	     "<manifest:manifest><manifest:file-entry xmlns:manifest=\"urn:example\">"
	     "<manifest:encryption-data/></manifest:file-entry></manifest:manifest>", none},
	    {"an inner element rebinding the prefix",
	     "<m:manifest xmlns:m=" + ns +
		 "><m:file-entry "
		 "xmlns:m=\"urn:example\"><m:encryption-data/></m:file-entry></m:manifest>", none},
	    {"the outer binding back after the rebinding element",
	     "<m:manifest xmlns:m=" + ns +
		 "><m:file-entry xmlns:m=\"urn:example\"/><m:encryption-data/></m:manifest>", encrypted},
	    {"no prefix without a default namespace",
	     "<manifest:manifest xmlns:manifest=" + ns + "><encryption-data/></manifest:manifest>", none},
	    {"a comment",
	     "<m:manifest xmlns:m=" + ns + "><!-- <m:encryption-data/> --></m:manifest>", none},
	    {"a CDATA section",
	     "<m:manifest xmlns:m=" + ns + "><![CDATA[<m:encryption-data/>]]></m:manifest>", none},
	    {"a processing instruction",
	     "<m:manifest xmlns:m=" + ns + "><?pi <m:encryption-data/> ?></m:manifest>", none},
	    {"an attribute value",
	     "<m:manifest xmlns:m=" + ns + "><m:file-entry m:full-path=\"<m:encryption-data/>\"/>",
	     damaged, "an attribute value holds '<'"},
	    {"a longer name", "<m:manifest xmlns:m=" + ns + "><m:encryption-database/></m:manifest>",
	     none},
	    {"a longer name, the root left open", "<m:manifest xmlns:m=" + ns + "><m:encryption-database/>",
	     damaged, "an element is not closed"},
	    {"cut short after the name", "<m:manifest xmlns:m=" + ns + "><m:encryption-data m:ch",
	     damaged, "a tag is cut short"},
	    {"cut short in the name", "<m:manifest xmlns:m=" + ns + "><m:encryption-data", damaged,
	     "a tag is cut short"},
	    {"an unclosed comment", "<m:manifest xmlns:m=" + ns + "><!-- <m:encryption-data/>",
	     damaged, "a comment is not closed"},
	    {"an unclosed comment before the encryption data",
	     before_encryption(manifest_xml("manifest", true), "<!-- "), damaged,
	     "a comment is not closed"},
	    {"a closed comment before the encryption data",
	     before_encryption(manifest_xml("manifest", true), "<!-- a -- b --->"), encrypted},
	    {"\"<!-->\" opens a comment it does not close",
	     before_encryption(manifest_xml("manifest", true), "<!-->"), damaged,
	     "a comment is not closed"},
	    {"an unclosed CDATA section before the encryption data",
	     before_encryption(manifest_xml("manifest", true), "<![CDATA[ ]>"), damaged,
	     "a CDATA section is not closed"},
	    {"an unclosed processing instruction",
	     before_encryption(manifest_xml("manifest", true), "<?pi >"), damaged,
	     "a processing instruction is not closed"},
	    {"a document type declaration",
	     "<?xml version=\"1.0\"?><!DOCTYPE manifest:manifest PUBLIC \"-//OpenOffice.org//DTD "
	     "Manifest 1.0//EN\" \"Manifest.dtd\">" +
		 manifest_xml("manifest", true).substr(39),
	     encrypted},
	    {"an end tag that does not match",
	     "<m:manifest xmlns:m=" + ns + "><m:file-entry></m:file></m:manifest>", damaged,
	     "an end tag does not match its element"},
	    {"an end tag without an element", "<m:manifest xmlns:m=" + ns + "/></m:manifest>",
	     damaged, "an end tag has no element"},
	    {"an unquoted attribute value", "<m:manifest xmlns:m=" + ns + " m:version=1.3/>",
	     damaged, "an attribute value is not quoted"},
	    {"an attribute without a value", "<m:manifest xmlns:m=" + ns + " m:version/>", damaged,
	     "an attribute has no value"},
	    {"a tag without a name", "<m:manifest xmlns:m=" + ns + ">< m:encryption-data/>",
	     damaged, "a tag has no name"},
	    {"attributes with no space between them",
	     "<m:manifest xmlns:m=" + ns + " m:a=\"1\"m:b='2'><m:encryption-data/></m:manifest>",
	     encrypted},
	    {"a value holding '>'",
	     "<m:manifest xmlns:m=" + ns + " m:a=\"x>y\"><m:encryption-data/></m:manifest>",
	     encrypted},
	    {"an end tag with a space", "<m:manifest xmlns:m=" + ns + "><m:file-entry/></m:manifest >",
	     none},
	    {"a name of 256 bytes",
	     "<m:manifest xmlns:m=" + ns + "><" + std::string(256, 'e') + " " +
		 std::string(256, 'a') + "=''/></m:manifest>",
	     none},
	    {"an attribute name over 256 bytes",
	     "<m:manifest xmlns:m=" + ns + " " + std::string(257, 'a') + "=''/>", damaged,
	     "a name is over 256 bytes"},
	    {"a quote after the name", "<m:manifest\"x\"/>", damaged, "a tag holds a stray character"},
	    {"a '/' not before '>'", "<m:manifest xmlns:m=" + ns + "/ >", damaged,
	     "a tag holds a stray '/'"},
	    {"an end tag cut by a '<'", "<m:manifest xmlns:m=" + ns + "></m:manifest<", damaged,
	     "an end tag is malformed"},
	    {"a name over 256 bytes",
	     "<m:manifest xmlns:m=" + ns + "><m:" + std::string(260, 'e') + "/></m:manifest>",
	     damaged, "a name is over 256 bytes"},
	    {"UTF-16", std::string("\xFF\xFE<\0m\0", 6), damaged, "not in UTF-8"},
	    {"empty", "", damaged, "no element"},
	    {"text alone", "manifest", damaged, "no element"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Status damage;
		EXPECT_EQ(scan_manifest(c.xml, &damage), c.result) << c.xml;
		const std::string reason = damage.text();
		EXPECT_TRUE(reason.ends_with(c.why)) << reason;
		EXPECT_EQ(damage.is_damaged(), c.result == damaged) << reason;
		EXPECT_EQ(reason.empty(), c.result != damaged) << reason;
		// Fed in pieces, the scan comes to the same end.
		for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
			ManifestScanner scan;
			for (std::size_t at = 0; at < c.xml.size() && scan.feed(c.xml.substr(at, piece));)
				at += piece;
			EXPECT_EQ(scan.finish(), c.result) << "in pieces of " << piece;
			EXPECT_EQ(scan.reason(), reason);
		}
		// Cut in two anywhere, tags taken whole or byte by byte agree.
		for (std::size_t cut = 0; cut <= c.xml.size(); ++cut) {
			ManifestScanner scan;
			if (scan.feed(std::string_view(c.xml).substr(0, cut)))
				scan.feed(std::string_view(c.xml).substr(cut));
			EXPECT_EQ(scan.finish(), c.result) << "cut at " << cut;
			EXPECT_EQ(scan.reason(), reason) << "cut at " << cut;
		}
	}
}

// Deep nesting: elements binding the prefix elsewhere hide the manifest
// namespace until an element binds it on itself, up to 256 open elements;
// deeper is damage, as are 257 bindings in scope, so the scan's memory stays
// bounded.
TEST(ManifestScanner, Bounds)
{
	std::string xml;
	for (int k = 0; k < 255; ++k)
		xml += "<a xmlns:p=\"urn:example\">";
	xml += "<p:encryption-data/>";
	EXPECT_EQ(scan_manifest(xml), damaged);
	EXPECT_EQ(scan_manifest(xml + "<p:encryption-data xmlns:p=" + ns + "/>"), encrypted);
	Status reason;
	EXPECT_EQ(scan_manifest(xml + "<b><p:encryption-data xmlns:p=" + ns + "/>", &reason), damaged);
	EXPECT_EQ(reason.text(), "OpenDocument manifest does not parse: elements nest over 256 deep");

	std::string many = "<m:manifest xmlns:m=" + ns;
	for (int k = 0; k < 255; ++k)
		many += " xmlns:p" + std::to_string(k) + "=\"urn:example\"";
	EXPECT_EQ(scan_manifest(many + "><m:encryption-data/>"), encrypted);
	EXPECT_EQ(scan_manifest(many + " xmlns:q=\"urn:example\"><m:encryption-data/>", &reason),
		  damaged);
	EXPECT_EQ(reason.text(), "OpenDocument manifest does not parse: over 256 namespace bindings are in scope");
}

} // namespace
